// The ostrelle program when its state file cannot be read or written: always exit
// code 1 with the error line, and a file that could not be opened keeps its content.
#include <algorithm>

#include "e2e/e2e_support.h"
#include "support/wide_text.h"
#include "support/written_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrelle::e2e {
namespace {

const char* const kLoadHead =
    "An input json file was expected as the last argument of the adapter command, but failed to read file ";

// A valid Kestrine-only state, which the action passes, and its Debug lines.
const char* const kPassingState =
    R"({"data": {"kestrine": {"serverUrl": "https://kestrine.example.com", "accessToken": "kt",
        "assessment": {"types": ["SAST"]}}}})";
const char* const kPassingLines =
    "Kestrine Application Name: \nKestrine Project Name: \nKestrine Assessment Types: [SAST]\n"
    "Kestrine PRComment Enabled: false\nKestrine Branch Name: \n";
const char* const kFailingState = R"({"data": {"kestrine": {"serverUrl": " "}}})";
const char* const kFailingLines =
    "Requires at least one scan: (VANDREL_KESTRINE_SERVERURL, VANDREL_MORVANE_CONNECT_URL, VANDREL_TESSALINE_URL, "
    "VANDREL_DROVIK_URL)\n";

// The two ways the action can end, each with its state file and log lines.
struct Outcome {
  std::string name, state, lines;
};
const Outcome kOutcomes[] = {
    {"the action passes", kPassingState, kPassingLines},
    {"the action fails", kFailingState, kFailingLines},
};

// Standard output is `head` and then exactly one more line, which begins with `lineHead`.
void expectOutput(const std::string& out, const std::string& head, const std::string& lineHead) {
  ASSERT_EQ(out.substr(0, head.size()), head) << out;
  const std::string rest = out.substr(head.size());
  EXPECT_EQ(rest.rfind(lineHead, 0), 0u) << out;
  EXPECT_EQ(rest.find('\n'), rest.size() - 1) << out;
}

class Faults : public ProgramTest {};

TEST_F(Faults, StateFileCannotBeLoaded) {
  fs::create_directories(dir_ / "folder.json");
  struct Case {
    std::string name, path;
  };
  const Case cases[] = {
      {"the path is a folder", "folder.json"},
      {"the folder does not exist", "missing/state.json"},
      {"the path ends with a separator after a file", "state.json/"},
  };
  writeState(kPassingState);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunResult r = run({"-debug", c.path}, BuildEnv());
    EXPECT_EQ(r.exitCode, 1);
    expectOutput(r.stdoutBytes, "", kLoadHead + ("\"" + c.path + "\": "));
    EXPECT_EQ(r.stderrBytes, "");
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.json"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.json"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(readState(), kPassingState);
}

using testing::Wide;

// "line L, column C (offset O)" of offset `at` in `doc`, whose lines end in
// "\n" or "\r\n" and which holds only ASCII before `at`.
std::string positionOf(const std::string& doc, std::size_t at) {
  const std::string before = doc.substr(0, at);
  const std::size_t lineStart = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
  const auto lines = std::count(before.begin(), before.end(), '\n');
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(at - lineStart + 1) + " (offset " +
         std::to_string(at) + ")";
}

// The same without the offset.
std::string lineColumnOf(const std::string& doc, std::size_t at) {
  const std::string p = positionOf(doc, at);
  return p.substr(0, p.find(" (offset"));
}

// A large state file in the indented form, as other programs write it: a
// schema map of about 5 MB (decoded in pieces on helper threads), a list of
// 150000 stages (decoded apart on a helper) and a long list of adapter entries.
std::string largeState() {
  std::string s =
      "{\n  \"data\": {\n    \"kestrine\": {\"serverUrl\": \"https://kestrine.example.com\", \"accessToken\": "
      "\"token\", \"assessment\": {\"types\": [\"SAST\"]}}\n  },\n  \"schema\": {\n";
  for (int i = 0; i < 60000; ++i) {
    s += "    \"resource." + std::to_string(i) + ".value\": {\"description\": \"caf\\u00e9 <" + std::to_string(i) +
         ">\", \"type\": \"string\", \"isSensitive\": false},\n";
  }
  s += "    \"last\": {\"type\": \"string\"}\n  },\n  \"adapters\": [\n";
  for (int i = 0; i < 20000; ++i) {
    s += (i > 0 ? ",\n" : "") + std::string("    {\"name\": \"Set Kestrine Project Name ") + std::to_string(i) +
         "\", \"type\": \"default\"}";
  }
  s += "\n  ],\n  \"stages\": [\n";
  for (int i = 0; i < 150000; ++i) s += (i > 0 ? ", \"stage-" : "    \"stage-") + std::to_string(i) + "\"";
  return s + "\n  ]\n}\n";
}

// A state file that cannot be loaded ends the run with 1 and one line: the
// fixed head, then where and why. The same words come from a large file,
// whose members are decoded apart on helper threads and whose syntax error
// is worded from a sound point the fast pass found before it.
TEST_F(Faults, StateFileThatIsNoJsonSaysWhereAndWhy) {
  const std::string fix = ": save the file as UTF-8 without a byte order mark";
  const std::string crlf = "{\r\n  \"data\": {\r\n    \"kestrine\": {\"serverUrl\": \"u\"}\r\n  }\r\n}\r\n";
  const std::string large = largeState();
  struct Case {
    std::string name, content, cause;
  };
  std::vector<Case> cases = {
      {"UTF-16 LE with a mark, as Windows PowerShell's > writes it", "\xFF\xFE" + Wide(crlf, 2, true),
       "the file is UTF-16 little endian with a byte order mark (FF FE), not UTF-8" + fix},
      {"UTF-8 with a mark, as Set-Content -Encoding UTF8 writes it", "\xEF\xBB\xBF" + crlf,
       "the file starts with a UTF-8 byte order mark (EF BB BF), which JSON does not allow" + fix},
      {"UTF-16 BE without a mark", Wide(crlf, 2, false),
       "the file is UTF-16 big endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-32 LE with a mark", std::string("\xFF\xFE\0\0", 4) + Wide(crlf, 4, true),
       "the file is UTF-32 little endian with a byte order mark (FF FE 00 00), not UTF-8" + fix},
      {"a syntax error in CRLF lines", "{\r\n  \"data\": {\r\n    \"kestrine\": {\"serverUrl\": u}\r\n  }\r\n}\r\n",
       "invalid JSON at line 3, column 31 (offset 46): expected a value, found 'u'"},
      {"cut short", "{\n  \"data\": {\n    \"kestrine\": {\"serverUrl\": \"u\"",
       "unexpected end of the file at line 3, column 34 (offset 47); not closed: the object opened at line 3, column "
       "17, the object opened at line 2, column 11 and the object opened at line 1, column 1"},
      {"a string where a list belongs", R"({"data": {"kestrine": {"assessment": {"types": "SAST"}}}})",
       "the value of data.kestrine.assessment.types at line 1, column 48 (offset 47) has the wrong type: expected an "
       "array, found a string"},
      {"a list in a list of strings", R"({"data": {"kestrine": {"assessment": {"types": ["SAST", ["SCA"]]}}}})",
       "the value of data.kestrine.assessment.types[1] at line 1, column 57 (offset 56) has the wrong type: expected "
       "a string, found an array"},
      {"a list where the document belongs", "[]",
       "the top-level value at line 1, column 1 (offset 0) has the wrong type: expected an object, found an array"},
  };
  {
    // A comma after the last adapter entry, late in a large file.
    std::string doc = large;
    const std::size_t at = doc.find("\n  ],\n  \"stages\"");
    doc.insert(at, ",");
    cases.push_back({"a large file with a late syntax error", doc,
                     "invalid JSON at " + positionOf(doc, at + 4) +
                         ": expected a value, found ']' (JSON has no comma after the last member or element)"});
  }
  {
    // Cut after an adapter entry.
    const std::size_t at = large.find("{\"name\": \"Set Kestrine Project Name 15000\"");
    const std::string doc = large.substr(0, at);
    const std::size_t list = large.find("\"adapters\": [") + 12;
    cases.push_back({"a large file cut short", doc,
                     "unexpected end of the file at " + positionOf(doc, doc.size()) +
                         "; not closed: the array opened at " + lineColumnOf(doc, list) +
                         " and the object opened at line 1, column 1"});
  }
  {
    // A number among the stages, decoded apart.
    std::string doc = large;
    const std::size_t at = doc.find("\"stage-123456\"");
    doc.replace(at, 14, "123456");
    cases.push_back({"a large file with a number among its stages", doc,
                     "the value of stages[123456] at " + positionOf(doc, at) +
                         " has the wrong type: expected a string, found a number"});
  }
  {
    // A text where a flag belongs, in a late piece of the schema map, and a
    // later one in the stages: the first in the file is named.
    std::string doc = large;
    const std::string entry =
        "\"resource.55555.value\": {\"description\": \"caf\\u00e9 <55555>\", \"type\": "
        "\"string\", \"isSensitive\": ";
    const std::size_t at = doc.find(entry) + entry.size();
    doc.replace(at, 5, "\"yes\"");
    const std::size_t stage = doc.find("\"stage-7\"");
    doc.replace(stage, 9, "{}");
    cases.push_back({"a large file with a text where a flag belongs", doc,
                     "the value of schema[\"resource.55555.value\"].isSensitive at " + positionOf(doc, at) +
                         " has the wrong type: expected true or false, found a string"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeState(c.content);
    testing::RunResult r = run({"-debug", "state.json"}, BuildEnv());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutBytes, kLoadHead + std::string("\"state.json\": ") + c.cause + "\n");
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_TRUE(readState() == c.content);
  }
  // The large file itself loads.
  writeState(large);
  testing::RunResult r = run({"state.json"}, BuildEnv());
  EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes.substr(0, 1000);
}

// A file that cannot be opened for writing is left as it was, and the run fails
// whether the action passed or not.
TEST_F(Faults, ReadOnlyStateFile) {
  writeState(kPassingState);
  fs::permissions(statePath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (std::ofstream(statePath(), std::ios::app).is_open()) {
    GTEST_SKIP() << "this process may write a read-only file (it runs as root or with the privilege to override "
                    "file permissions), so permission bits cannot make the save fail here; "
                    "WriteFailureAfterOpen (POSIX) and StateFileLockedAgainstWriting (Windows) make it fail other ways";
  }
  for (const Outcome& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    fs::permissions(statePath(), fs::perms::owner_write, fs::perm_options::add);
    writeState(c.state);
    fs::permissions(statePath(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    testing::RunResult r = run({"state.json"}, BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}));
    EXPECT_EQ(r.exitCode, 1);
    expectOutput(r.stdoutBytes, c.lines, "open state.json: ");
#ifndef _WIN32
    EXPECT_EQ(r.stdoutBytes, c.lines + std::string("open state.json: permission denied\n"));
#endif
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_EQ(readState(), c.state);
  }
}

// The file opens but the write fails, as on a full disk. /dev/full itself cannot
// serve as the state file: the program reads the file whole first, and reading
// /dev/full never ends. Instead the program runs with a file size limit of zero
// (SIGXFSZ ignored), which makes the write fail with EFBIG even for root. The
// file is overwritten only when the new content is sure to fit, and otherwise
// replaced by a complete new one, so its old content stays whole and no
// half-written file is left beside it.
TEST_F(Faults, WriteFailureAfterOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "file size limits are a POSIX facility";
#else
  for (const Outcome& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    writeState(c.state);
    testing::RunResult r = testing::RunProcess(
        "/bin/sh",
        {"sh", "-c", "trap '' XFSZ; ulimit -f 0 && exec \"$0\" \"$@\"", testing::ProgramPath("ostrelle"), "state.json"},
        BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}), dir_.string());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutBytes, c.lines + std::string("write state.json: file too large\n"));
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_EQ(readState(), c.state);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  }
#endif
}

// Standard output is a pipe whose reader has gone: the log lines cannot be
// written, which is reported on standard error, and the state file is still saved.
TEST_F(Faults, StandardOutputClosedByItsReader) {
#ifdef _WIN32
  GTEST_SKIP() << "the shell pipeline is a POSIX test";
#else
  writeState(kPassingState);
  testing::RunResult r =
      testing::RunProcess("/bin/sh",
                          {"sh", "-c", "{ sleep 0.3; \"$0\" \"$@\"; echo \"exit=$?\" >&2; } | exit 0",
                           testing::ProgramPath("ostrelle"), "state.json"},
                          BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}), dir_.string());
  ASSERT_EQ(r.error, "");
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "Failed to fire hook: broken pipe\n";
  EXPECT_EQ(r.stderrBytes, expected + "exit=0\n");
  // The file ends with the queued stage as its last member.
  EXPECT_TRUE(readState().ends_with(testing::WrittenFile(R"({"stages":["kestrine"]})").substr(1))) << readState();
#endif
}

// Another process holds the file open for reading and lets others only read it:
// the program loads it, cannot open it for writing, and the file keeps its content.
TEST_F(Faults, StateFileLockedAgainstWriting) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no share modes that refuse a write open";
#else
  for (const Outcome& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    writeState(c.state);
    HANDLE held = ::CreateFileW(fs::path(statePath()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    testing::RunResult r = run({"state.json"}, BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}));
    ::CloseHandle(held);
    EXPECT_EQ(r.exitCode, 1);
    expectOutput(r.stdoutBytes, c.lines, "open state.json: ");
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_EQ(readState(), c.state);
  }
#endif
}

}  // namespace
}  // namespace ostrelle::e2e
