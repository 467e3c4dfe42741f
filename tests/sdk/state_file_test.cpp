// The state file: load, save and the two work queues, over a small data record.
#include "sdk/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "support/wide_text.h"
#include "support/written_text.h"

namespace ostrelle::sdk {
namespace {

// Token has no omitempty, so it is written even when empty; this is why saved files below hold an
// api object with an empty token where the input gives none.
struct Api {
  std::string Token;
  static constexpr std::string_view TypeText = "test.Api";
  static constexpr auto Fields() { return std::tuple{json::Field("Token", &Api::Token, "token")}; }
};

struct Data {
  std::string Url;
  std::vector<std::string> Types;
  Api API;
  static constexpr std::string_view TypeText = "test.Data";
  static constexpr auto Fields() {
    // The omitempty rule drops an empty string or list but not a record, so url and types vanish
    // when empty while api is written regardless.
    return std::tuple{json::Field("Url", &Data::Url, "url,omitempty"),
                      json::Field("Types", &Data::Types, "types,omitempty"),
                      json::Field("API", &Data::API, "api,omitempty")};
  }
};

using Doc = stateFile<Data>;

// Load and Save of a Doc are given no path: they use the last of the process arguments. The
// fixture points those at a file in a directory of its own; the tests write that file, load or
// save, and compare bytes or messages. As the arguments belong to the whole process, tests of this
// fixture cannot run side by side in threads.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedArgs_ = platform::ProcessArgs();
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrelle-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "state.json").string();
    platform::SetProcessArgs({"adapter", "-debug", path_});
  }
  void TearDown() override {
    // Without this, later tests in the same process would still see a path into the directory
    // removed next.
    platform::SetProcessArgs(savedArgs_);
    std::filesystem::remove_all(dir_);
  }

  // Replaces the old content in binary mode, so byte offsets in messages hold on Windows too. The
  // stream closes at the end of the statement; for a pipe, that close tells the reader that the
  // text is complete.
  void writeFile(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  std::string readFile() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The error of loading a file that holds `content`.
  Error loadOf(const std::string& content) {
    writeFile(content);
    Doc doc;
    return Load(doc);
  }
  // The whole message of a load that failed for `cause`.
  std::string loadError(const std::string& cause) const {
    return "An input json file was expected as the last argument of the adapter command, but failed to read file " +
           text::Quote(path_) + ": " + cause;
  }
  // Loads `content` and saves it back; gives the written bytes.
  std::string roundTrip(const std::string& content) {
    writeFile(content);
    Doc doc;
    Error e = Load(doc);
    EXPECT_FALSE(e) << e.Message();
    EXPECT_FALSE(Save(doc));
    return readFile();
  }

  std::vector<std::string> savedArgs_;
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(StateFileTest, EmptyOrBlankFileFailsWithTheLoadMessage) {
  const struct {
    const char* content;
    const char* cause;
  } cases[] = {{"", "the file is empty: expected a JSON value"},
               {" \n\t ", "the file holds only white space: expected a JSON value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Error e = loadOf(c.content);
    EXPECT_EQ(e.Message(), loadError(c.cause));
    EXPECT_EQ(e.Cause().Message(), c.cause);
  }
}

// A file that cannot be loaded says where and why after the fixed head: the
// encoding of a file that is not UTF-8, the line, column and offset of a
// syntax error and what was expected and found there, where a cut file ends
// and what it left open, and the path and JSON kinds of a value of the
// wrong type.
TEST_F(StateFileTest, LoadErrorsSayWhereAndWhy) {
  using testing::Wide;
  const std::string state = "{\r\n  \"data\": {\r\n    \"url\": \"u\"\r\n  }\r\n}\r\n";
  const std::string fix = ": save the file as UTF-8 without a byte order mark";
  struct Case {
    std::string name, content, cause;
  };
  const Case cases[] = {
      {"UTF-8 with a byte order mark (Set-Content -Encoding UTF8)", "\xEF\xBB\xBF" + state,
       "the file starts with a UTF-8 byte order mark (EF BB BF), which JSON does not allow" + fix},
      {"UTF-16 LE with a mark (Windows PowerShell's >)", "\xFF\xFE" + Wide(state, 2, true),
       "the file is UTF-16 little endian with a byte order mark (FF FE), not UTF-8" + fix},
      {"UTF-16 BE with a mark", "\xFE\xFF" + Wide(state, 2, false),
       "the file is UTF-16 big endian with a byte order mark (FE FF), not UTF-8" + fix},
      {"UTF-16 LE without a mark", Wide(state, 2, true),
       "the file is UTF-16 little endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-16 BE without a mark", Wide(state, 2, false),
       "the file is UTF-16 big endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-32 LE with a mark", std::string("\xFF\xFE\0\0", 4) + Wide(state, 4, true),
       "the file is UTF-32 little endian with a byte order mark (FF FE 00 00), not UTF-8" + fix},
      {"UTF-32 BE without a mark", Wide(state, 4, false),
       "the file is UTF-32 big endian (without a byte order mark), not UTF-8" + fix},
      {"a comma after the last member, CRLF lines", "{\r\n  \"data\": {\r\n    \"url\": \"u\",\r\n  }\r\n}\r\n",
       "invalid JSON at line 4, column 3 (offset 35): expected an object key in double quotes, found '}' (JSON has "
       "no comma after the last member or element)"},
      {"cut short", R"({"data": {"url": "u"}, "stages": ["a")",
       "unexpected end of the file at line 1, column 38 (offset 37); not closed: the array opened at line 1, column "
       "34 and the object opened at line 1, column 1"},
      {"cut inside a string", "{\n  \"data\": {\n    \"url\": \"https://",
       "unexpected end of the file at line 3, column 21 (offset 34), inside the string that begins at line 3, "
       "column 12; not closed: the object opened at line 2, column 11 and the object opened at line 1, column 1"},
      {"a string where a list belongs", R"({"data": {"types": "SAST"}})",
       "the value of data.types at line 1, column 20 (offset 19) has the wrong type: expected an array, found a "
       "string"},
      {"a number in a list of strings", R"({"data": {"types": ["a", 2]}})",
       "the value of data.types[1] at line 1, column 26 (offset 25) has the wrong type: expected a string, found a "
       "number"},
      {"a list where the document belongs", "[]",
       "the top-level value at line 1, column 1 (offset 0) has the wrong type: expected an object, found an array"},
      {"a list where a schema entry belongs", R"({"schema": {"a": []}})",
       "the value of schema.a at line 1, column 18 (offset 17) has the wrong type: expected an object, found an "
       "array"},
      {"a string where the stages belong", R"({"stages": "kestrine"})",
       "the value of stages at line 1, column 12 (offset 11) has the wrong type: expected an array, found a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = loadOf(c.content);
    EXPECT_EQ(e.Message(), loadError(c.cause));
    EXPECT_EQ(e.Message().find("sdk."), std::string::npos);
  }
  // The file itself loads.
  writeFile(state);
  Doc doc;
  EXPECT_FALSE(Load(doc));
}

TEST_F(StateFileTest, LoadErrorQuotesThePath) {
  platform::SetProcessArgs({"adapter", "C:\\no\\such \"file\".json"});
  Doc doc;
  Error e = Load(doc);
  ASSERT_TRUE(e);
  // Escaped twice, once by the message and once for C++: the backslash after C: is one character
  // in the path, two in the message and four in this literal.
  const std::string prefix =
      "An input json file was expected as the last argument of the adapter command, but failed to read file "
      "\"C:\\\\no\\\\such \\\"file\\\".json\": ";
  EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
  EXPECT_FALSE(e.Cause().Message().empty());
}

TEST_F(StateFileTest, EmptyObjectSavesOnlyTheDataMember) {
  // A new Doc already has a data record, so data is written though the input has none.
  EXPECT_EQ(roundTrip("{}"), testing::WrittenFile(R"({"data":{"api":{"token":""}}})"));
}

TEST_F(StateFileTest, UnknownMembersAreDroppedAndKeysRewritten) {
  // Keys match without regard to letter case and are saved as declared, DATA as data. The members
  // vandrel and other have no field to go to, so a load and save loses them.
  EXPECT_EQ(roundTrip(R"({"DATA": {"url": "u", "vandrel": {"log": {"debug": true}}, "types": []},
                         "Stages": ["a"], "other": 1, "schema": {}, "types": {}, "adapters": []})"),
            testing::WrittenFile(R"({"data":{"url":"u","api":{"token":""}},"stages":["a"]})"));
}

TEST_F(StateFileTest, SchemaAndTypesComeBackSortedWithTheirOmitRules) {
  std::string out = roundTrip(
      R"({"schema": {"b": {"description": "", "type": "string", "isSensitive": false}, "a": null,
                     "C": {"isSensitive": true}},
          "types": {"T": {"y": {"type": "int"}, "x": {}}}})");
  // Keys are sorted by byte value, so C comes before a. A schema entry omits its empty members,
  // and a null one stays null; an entry under types writes all three members, even when the input
  // was an empty object.
  EXPECT_EQ(out, testing::WrittenFile(R"({"data":{"api":{"token":""}},)"
                                      R"("schema":{"C":{"isSensitive":true},"a":null,"b":{"type":"string"}},)"
                                      R"("types":{"T":{"x":{"description":"","type":"","isSensitive":false},)"
                                      R"("y":{"description":"","type":"int","isSensitive":false}}}})"));
}

TEST_F(StateFileTest, AdapterEntriesAreReindentedAndEscaped) {
  std::string out = roundTrip(R"({"adapters": [{"name":"a<b","config":{"set":{"key":"k"}}}]})");
  EXPECT_EQ(out, testing::WrittenFile(
                     R"({"data":{"api":{"token":""}},"adapters":[{"name":"a\u003cb","config":{"set":{"key":"k"}}}]})"));
}

TEST_F(StateFileTest, NullDataGivesAFreshRecordWrittenWhole) {
  writeFile(R"({"data": null, "stages": ["x"]})");
  Doc doc;
  // Set before the load to show that null does not leave the old values in place: this one is gone
  // afterwards, yet Data still points to a record.
  doc.Data->Url = "before";
  ASSERT_FALSE(Load(doc));
  ASSERT_NE(doc.Data, nullptr);
  EXPECT_EQ(doc.Data->Url, "");
  ASSERT_FALSE(Save(doc));
  EXPECT_EQ(readFile(), testing::WrittenFile(R"({"data":{"api":{"token":""}},"stages":["x"]})"));
}

TEST_F(StateFileTest, LoadFillsTheSameRecordAndReportsKindErrors) {
  writeFile(R"({"data": {"url": 5, "api": {"token": "t"}}})");
  Doc doc;
  // Kept to compare addresses: an object in the file fills the record that the Doc already has.
  // The wrong kind at url does not stop the decoding either, so the token after it still arrives.
  Data* record = doc.Data.get();
  Error e = Load(doc);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find(": the value of data.url at line 1, column 18 (offset 17) has the wrong type: expected a "
                             "string, found a number"),
            std::string::npos)
      << e.Message();
  EXPECT_EQ(doc.Data.get(), record);
  EXPECT_EQ(record->API.Token, "t");
}

TEST_F(StateFileTest, SaveFailuresLeaveTheFileAlone) {
  writeFile("{\"stages\": [\"keep\"]}");
  Doc doc;
  // Queueing does not reject the text, so the bad entry comes to light in Save. Encoding has to
  // succeed before the file is replaced, or the old stages would be lost.
  doc.QueueUpAdapters({"{not json"});
  Error e = Save(doc);
  ASSERT_TRUE(e);
  EXPECT_EQ(readFile(), "{\"stages\": [\"keep\"]}");

  // The parent directory does not exist, so this time the open fails. A failed save reports the
  // plain open error, without the head that load errors carry.
  platform::SetProcessArgs({"adapter", (dir_ / "missing" / "state.json").string()});
  Doc ok;
  e = Save(ok);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message().rfind("open " + (dir_ / "missing" / "state.json").string() + ": ", 0), 0u) << e.Message();
}

TEST(StateFileQueues, QueueAndDequeueIgnoreLetterCase) {
  Doc doc;
  doc.QueueUpStages({"tessaline", "connect"});
  // Queueing keeps duplicates, in order; the dequeue of TESSALINE below then removes both copies,
  // and the absent name is ignored.
  doc.QueueUpStages({"tessaline"});
  EXPECT_EQ(doc.Stages, (std::vector<std::string>{"tessaline", "connect", "tessaline"}));
  doc.DeQueStages({});
  EXPECT_EQ(doc.Stages.size(), 3u);
  doc.DeQueStages({"TESSALINE", "absent"});
  EXPECT_EQ(doc.Stages, (std::vector<std::string>{"connect"}));
  // Simple Unicode lower-casing, not only ASCII.
  doc.QueueUpStages({"\xc3\x89tape", "x"});
  // C3 89 is the capital E with an acute accent and C3 A9 its small form, so folding ASCII alone
  // would leave the two names different.
  doc.DeQueStages({"\xc3\xa9TAPE"});
  EXPECT_EQ(doc.Stages, (std::vector<std::string>{"connect", "x"}));
}

TEST_F(StateFileTest, DequeueAdaptersComparesRawText) {
  writeFile(R"({"adapters": [{"name":"a"}]})");
  Doc doc;
  ASSERT_FALSE(Load(doc));
  ASSERT_FALSE(Save(doc));
  Doc reread;
  ASSERT_FALSE(Load(reread));
  // Save has laid the entry out over several lines, so the compact spelling matches nothing. The
  // next request has the same line breaks and six-space indent, and matches although its letters
  // differ in case.
  reread.DeQueAdapters({"{\"name\":\"a\"}"});
  EXPECT_EQ(reread.Adapters.size(), 1u);
  reread.DeQueAdapters({"{\n      \"NAME\": \"A\"\n    }"});
  EXPECT_TRUE(reread.Adapters.empty());
}

TEST_F(StateFileTest, AdaptersViewTheLoadedTextAndSaveAfterChanges) {
  // Entries that stand in the written form, as the program wrote them.
  auto entry = [](const std::string& name) { return R"({"name":")" + name + " " + std::string(100, '-') + R"("})"; };
  const std::string a = entry("a"), b = entry("b"), c = entry("c");
  writeFile(testing::WrittenFile(R"({"adapters":[)" + a + "," + b + "," + c + "]}"));
  Doc doc;
  ASSERT_FALSE(Load(doc));
  ASSERT_EQ(doc.Adapters.size(), 3u);
  const std::string_view buffer = doc.Source.Text();
  const std::string bAsLoaded = testing::Written(b, 2);  // the entry's text as the file holds it
  // Equal addresses show that an entry is a view into the text held by Source rather than a copy,
  // so that text has to stay in place while the entries are used.
  EXPECT_EQ(doc.Adapters[1].Text().data(), buffer.data() + buffer.find(bAsLoaded));
  doc.DeQueAdapters({bAsLoaded});
  // The queued entry is not part of the loaded text, so Save has to combine a and c, which view
  // the buffer, with text from elsewhere.
  doc.QueueUpAdapters({"\"next\""});
  ASSERT_FALSE(Save(doc));
  EXPECT_EQ(readFile(),
            testing::WrittenFile(R"({"data":{"api":{"token":""}},"adapters":[)" + a + "," + c + R"(,"next"]})"));
}

TEST_F(StateFileTest, WhatSaveWritesLoadsBackToTheSameBytes) {
  // The first pass may normalise the input, here an invalid UTF-8 byte, an escaped U+2028 and
  // adapters of several JSON kinds; the second must then change nothing. Escaping text that is
  // already escaped, for example, would show up here.
  const std::string once = roundTrip(
      "{\"data\": {\"url\": \"<\xff\\u2028\", \"types\": [\"a\", \"\"]}, \"schema\": {\"k\": {\"type\": \"t\"}},"
      " \"types\": {\"T\": {\"f\": {\"isSensitive\": true}}}, \"adapters\": [[], {}, \"s\", 1, {\"a\": [1, {\"b\": "
      "null}]}],"
      " \"stages\": [\"x\", \"X\"]}");
  EXPECT_EQ(roundTrip(once), once);
}

}  // namespace
}  // namespace ostrelle::sdk

namespace ostrelle::sdk {
namespace {

// The runtime's two reads: a view of the file first, then the whole document, from the same text.
struct StagesView {
  std::vector<std::string> Stages;
  static constexpr std::string_view TypeText = "test.StagesView";
  static constexpr auto Fields() { return std::tuple{json::Field("Stages", &StagesView::Stages, "stages")}; }
};

TEST_F(StateFileTest, SecondLoadOfAnUnchangedFileKeepsTheText) {
  writeFile(R"({"data": {"url": "u"}, "stages": ["s"]})");
  Doc doc;
  StagesView view;
  ASSERT_FALSE(Load(view, doc.Source));
  EXPECT_EQ(view.Stages, (std::vector<std::string>{"s"}));
  const char* const text = doc.Source.Text().data();
  ASSERT_FALSE(Load(doc));
  // Compares addresses, not content: an equal copy in a new buffer would pass a content check but
  // leave views into the old text dangling.
  EXPECT_EQ(doc.Source.Text().data(), text);
  EXPECT_EQ(doc.Data->Url, "u");
  EXPECT_EQ(doc.Stages, (std::vector<std::string>{"s"}));
}

TEST_F(StateFileTest, FileChangedOrGoneBetweenLoadsIsReadAnew) {
  struct Case {
    std::string name;
    std::optional<std::string> second;  // nullopt: the file is removed
    std::string error;                  // part of the message; empty for success
    std::string url;
  };
  // The same-length case differs in one byte, so comparing sizes would miss it. The prefix case is
  // the first 21 bytes of the old text: an error at offset 21 shows that the new end counts, since
  // the old bytes after it would have completed the document.
  const Case cases[] = {
      {"longer", R"({"data": {"url": "changed"}, "stages": ["s"]})", "", "changed"},
      {"shorter", R"({"data": {"url": "u"}})", "", "u"},
      {"same length", R"({"data": {"url": "v"}, "stages": ["s"]})", "", "v"},
      {"no longer JSON", R"({"data": {"url": "u"}, "stages": ["s"],})",
       ": invalid JSON at line 1, column 40 (offset 39): expected an object key in double quotes, found '}'", ""},
      {"prefix only", R"({"data": {"url": "u"})",
       ": unexpected end of the file at line 1, column 22 (offset 21); not closed: the object opened at line 1, "
       "column 1",
       ""},
      {"removed", std::nullopt, "open ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(R"({"data": {"url": "u"}, "stages": ["s"]})");
    Doc second;
    StagesView first;
    ASSERT_FALSE(Load(first, second.Source));
    if (c.second) {
      writeFile(*c.second);
    } else {
      // With the file gone the second load must fail; it may not fall back on the text from the
      // first read.
      std::filesystem::remove(path_);
    }
    Error e = Load(second);
    if (c.error.empty()) {
      EXPECT_FALSE(e) << e.Message();
      EXPECT_EQ(second.Data->Url, c.url);
    } else {
      ASSERT_TRUE(e);
      EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
    }
  }
}

// A large file changed between the two reads, early, late or in its length:
// the second load decodes exactly the bytes of its own read.
TEST_F(StateFileTest, LargeFileChangedBetweenLoadsIsDecodedFromTheSecondRead) {
  std::string stages;
  // Six-digit numbers make an entry, with its quotes, comma and blank, 16 bytes long, so the loop
  // ends after 196608 entries at exactly 3 MiB.
  for (int i = 0; stages.size() < (std::size_t{3} << 20); ++i)
    stages += "\"stage-" + std::to_string(i % 100000 + 100000) + "\", ";
  const std::string first = R"({"data": {"url": "u"}, "stages": [)" + stages + R"("last"]})";
  struct Case {
    std::string name;
    std::string second;
    std::string url, last;
  };
  // The first two changes keep the size and sit at opposite ends, so neither the size nor a look
  // at one end would reveal both. The shorter text is cut at the last separator that begins at or
  // before the middle; adding 1 keeps the closing quote and drops the comma, so the list stays
  // valid. Its empty last means that the final stage is not compared.
  const Case cases[] = {
      {"changed early, same length", R"({"data": {"url": "v"}, "stages": [)" + stages + R"("last"]})", "v", "last"},
      {"changed late, same length", R"({"data": {"url": "u"}, "stages": [)" + stages + R"("LAST"]})", "u", "LAST"},
      {"longer", R"({"data": {"url": "u"}, "stages": [)" + stages + R"("last", "more"]})", "u", "more"},
      {"shorter",
       R"({"data": {"url": "u"}, "stages": [)" + stages.substr(0, stages.rfind("\", ", stages.size() / 2) + 1) +
           R"(]})",
       "u", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(first);
    Doc second;
    StagesView view;
    ASSERT_FALSE(Load(view, second.Source));
    writeFile(c.second);
    Error e = Load(second);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(second.Data->Url, c.url);
    EXPECT_EQ(second.Source.Text(), c.second);
    if (!c.last.empty()) {
      EXPECT_EQ(second.Stages.back(), c.last);
    }
  }
}

}  // namespace
}  // namespace ostrelle::sdk

namespace ostrelle::sdk {
namespace {

#if !defined(_WIN32)
// A pipe gives its bytes once: the second load takes what the first one read,
// with the same outcome, instead of waiting for more.
TEST_F(StateFileTest, PipeIsReadOnceForBothLoads) {
  struct Case {
    std::string content;
    std::string error;  // part of the message of both loads; empty for success
  };
  const Case cases[] = {{R"({"data": {"url": "u"}, "stages": ["s"]})", ""},
                        {R"({"data": )",
                         ": unexpected end of the file at line 1, column 10 (offset 9); not closed: the object opened "
                         "at line 1, column 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so the write needs its own thread while Load
    // reads. No ASSERT may stand between here and the join: it would leave the function with the
    // thread still joinable, which ends the process.
    std::thread writer([&] { writeFile(c.content); });
    Doc doc;
    StagesView view;
    Error first = Load(view, doc.Source);
    writer.join();
    // No writer is left by now, so opening the pipe again for reading would block; the load has to
    // work from the text in doc.Source.
    Error second = Load(doc);
    if (c.error.empty()) {
      EXPECT_FALSE(first) << first.Message();
      EXPECT_FALSE(second) << second.Message();
      EXPECT_EQ(view.Stages, (std::vector<std::string>{"s"}));
      EXPECT_EQ(doc.Data->Url, "u");
    } else {
      EXPECT_NE(first.Message().find(c.error), std::string::npos) << first.Message();
      EXPECT_EQ(second.Message(), first.Message());
    }
  }
}
#endif

}  // namespace
}  // namespace ostrelle::sdk
