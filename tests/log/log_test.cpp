// Tests of the logging package: message building, console and JSON lines,
// hooks and thresholds, the package logger and the recording logger.
#include "log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle::log {
namespace {

using std::chrono::system_clock;

// The text that fixedLocal gives once formatted. The fraction of 42'099'999 ns is cut to four
// digits, 0420, not rounded to 0421.
constexpr const char* kStamp = "2024-03-05 14:07:09.0420 UTC";

system_clock::time_point fixedNow() { return system_clock::time_point(std::chrono::seconds(1709647629)); }
// Ignores the time point it is given, so the fraction in kStamp comes from here and not from
// fixedNow, which holds whole seconds. Lines that show kStamp therefore prove nothing about time
// zone conversion.
platform::LocalTime fixedLocal(system_clock::time_point) { return {2024, 3, 5, 14, 7, 9, 42'099'999, "UTC"}; }

// Keeps every write; fails each write with `fail` when set.
class RecordingWriter : public Writer {
 public:
  // Stores the bytes before looking at `fail`, so a write that is reported as failed, with count
  // 0, still appears in `writes`.
  WriteResult Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (fail) return {0, fail};
    return {bytes.size(), {}};
  }
  // Joins the writes without a separator. A test that cares how many writes were made must compare
  // `writes` itself.
  std::string All() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  std::vector<std::string> writes;
  ostrelle::Error fail;
};

// Records the messages it sees (as "name:message") into a shared journal.
class RecordingHook : public Hook {
 public:
  // The journal is borrowed, not owned, and must outlive the last Fire. Several hooks can share
  // one journal, which is how the tests see the order among them.
  RecordingHook(std::string name, std::vector<Level> levels, std::vector<std::string>* journal,
                ostrelle::Error fail = {})
      : name_(std::move(name)), levels_(std::move(levels)), journal_(journal), fail_(std::move(fail)) {}
  // Counts how often the logger asks, so a test can tell that the levels are read once per hook
  // and not once per entry. The counter is mutable because Levels is const.
  std::vector<Level> Levels() const override {
    ++levelCalls;
    return levels_;
  }
  // Journals the entry before returning `fail_`, so a hook set to fail still shows that it was
  // reached.
  ostrelle::Error Fire(const Entry& entry) override {
    journal_->push_back(name_ + ":" + entry.message);
    // A copy, so that the test can look at the entry's fields and time after the log call has
    // returned.
    last = entry;
    return fail_;
  }
  mutable int levelCalls = 0;
  Entry last;

 private:
  std::string name_;
  std::vector<Level> levels_;
  std::vector<std::string>* journal_;
  ostrelle::Error fail_;
};

class FailingFormatter : public Formatter {
 public:
  // Fails for any entry, which reaches the error paths of a logger or console writer without
  // needing an entry that cannot be formatted.
  Result<std::string> Format(const Entry&) const override { return ostrelle::Error::New("no bytes"); }
};

// Replaces the clock, local time, standard output and standard error of the
// package, and restores them and `Current` afterwards.
class LogTest : public ::testing::Test {
 protected:
  // The current values are saved before anything is replaced. The overrides are plain pointers to
  // members of this fixture, so they are valid only until TearDown.
  void SetUp() override {
    savedCurrent_ = Current;
    savedNow_ = detail::now;
    savedLocal_ = detail::toLocalTime;
    detail::now = &fixedNow;
    detail::toLocalTime = &fixedLocal;
    detail::stdoutOverride = &out;
    detail::stderrOverride = &err;
  }
  void TearDown() override {
    // Drops a logger that the test installed through Init, along with hooks that may point at the
    // test's local journal, and makes the earlier logger current again for the next test.
    Current = savedCurrent_;
    detail::now = savedNow_;
    detail::toLocalTime = savedLocal_;
    // `out` and `err` are destroyed with the fixture. A pointer left here would dangle for
    // whatever logs next.
    detail::stdoutOverride = nullptr;
    detail::stderrOverride = nullptr;
  }

  static Entry entryOf(Level level, std::string message, Fields fields = {}) {
    return Entry{std::move(fields), fixedNow(), level, std::move(message)};
  }
  // A formatter error is reported as a test failure and gives an empty text, since the result
  // holds no line to dereference in that case.
  static std::string consoleLine(const Entry& e, bool color = false) {
    Result<std::string> r = ConsoleFormatter(color).Format(e);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : "";
  }

  RecordingWriter out;
  RecordingWriter err;

 private:
  // Shares ownership, so the earlier logger stays alive while a test has another one in `Current`.
  std::shared_ptr<Logger> savedCurrent_;
  detail::NowFn savedNow_;
  detail::LocalTimeFn savedLocal_;
};

// --- levels and message building ---

TEST(LevelTest, NamesAndConsoleTexts) {
  struct Case {
    // An unsigned number instead of a Level, so that the table can hold values past the last named
    // level: 7 is the first of them, and 4000000000 would not fit a signed 32-bit integer.
    std::uint32_t n;
    const char* name;
    const char* text;
  } cases[] = {{0, "panic", "PANIC"},     {1, "fatal", "FATAL"},     {2, "error", "ERROR"},
               {3, "warning", "WARNING"}, {4, "info", "INFO"},       {5, "debug", "DEBUG"},
               {6, "trace", "TRACE"},     {7, "unknown", "UNKNOWN"}, {4000000000u, "unknown", "UNKNOWN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(LevelName(static_cast<Level>(c.n)), c.name);
    EXPECT_EQ(LevelText(static_cast<Level>(c.n)), c.text);
  }
  // The position in AllLevels equals the numeric level, from 0 for panic to 6 for trace. The
  // threshold tests below count on this when they take the first t + 1 items.
  for (std::size_t i = 0; i < AllLevels.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(AllLevels[i]), i);
}

// A blank goes between two neighbours only if neither is a text. In {"a", 1, 2, "b", 3} only the
// pair 1, 2 qualifies, which gives "a1 2b3". Errors and lists count as non-texts, so an error
// before 3 gives "boom 3", and an Error that holds no error prints as "<nil>".
TEST(SprintTest, BlankOnlyBetweenTwoNonTexts) {
  struct Case {
    std::vector<Value> values;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"a", "b"}, "ab"},
      {{1, 2}, "1 2"},
      {{"a", 1, 2, "b", 3}, "a1 2b3"},
      {{true, false}, "true false"},
      {{1, std::vector<std::string>{"x", "y"}}, "1 [x y]"},
      {{std::vector<std::string>{}, "z"}, "[]z"},
      {{ostrelle::Error::New("boom"), 3}, "boom 3"},
      {{ostrelle::Error(), "!"}, "<nil>!"},
      {{std::vector<Value>{1, "x", true}, -5}, "[1 x true] -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Sprint(c.values), c.want);
  }
}

// A value that does not suit its verb is printed in place as %!verb(kind=value), and the rest of
// the format goes on. A verb meets a list item by item, so %d on [1, "a"] gives "[1
// %!d(string=a)]", whereas %w on a list of strings rejects the list as a whole. Too few values
// give MISSING and surplus ones a single EXTRA at the end. A verb byte that is not valid UTF-8 is
// shown as U+FFFD.
TEST(SprintfTest, VerbsAndMismatches) {
  const ostrelle::Error boom = ostrelle::Error::New("boom");
  struct Case {
    std::string format;
    std::vector<Value> values;
    std::string want;
  } cases[] = {
      {"plain", {}, "plain"},
      {"Kestrine Error: %s", {"invalid value"}, "Kestrine Error: invalid value"},
      {"%d|%d", {42, -7}, "42|-7"},
      {"Tessaline Full Scan: %t", {true}, "Tessaline Full Scan: true"},
      {"%t", {false}, "false"},
      {"%q", {"a\"b\n"}, "\"a\\\"b\\n\""},
      {"%v %v %v", {"x", 3, true}, "x 3 true"},
      {"wrapped: %w", {boom}, "wrapped: boom"},
      {"%s/%v/%q", {boom, boom, boom}, "boom/boom/\"boom\""},
      {"100%%", {}, "100%"},
      {"missing: %s", {std::vector<std::string>{"a", "b"}}, "missing: [a b]"},
      {"%s", {std::vector<std::string>{}}, "[]"},
      {"%v", {Value(std::vector<Value>{1, "x", std::vector<Value>{false}})}, "[1 x [false]]"},
      {"%d", {Value(std::vector<Value>{1, "a"})}, "[1 %!d(string=a)]"},
      {"%d", {"x"}, "%!d(string=x)"},
      {"%s", {5}, "%!s(int=5)"},
      {"%t", {"no"}, "%!t(string=no)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%w", {"x"}, "%!w(string=x)"},
      {"%w", {std::vector<std::string>{"a"}}, "%!w([]string=[a])"},
      {"%z", {1}, "%!z(int=1)"},
      {"%s and %d", {"a"}, "a and %!d(MISSING)"},
      {"x", {1, "a"}, "x%!(EXTRA int=1, string=a)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"%v|%s", {ostrelle::Error(), ostrelle::Error()}, "<nil>|%!s(<nil>)"},
      {"%\xff", {1}, "%!\xef\xbf\xbd(int=1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Sprintf(c.format, c.values), c.want);
  }
}

// --- timestamp, level text, extras ---

TEST(TimestampTest, FourFractionDigitsCutOffWithZone) {
  struct Case {
    std::int64_t ns;
    const char* zone;
    const char* want;
  } cases[] = {
      {42'099'999, "UTC", "2024-03-05 04:07:09.0420 UTC"}, {999'999'999, "CET", "2024-03-05 04:07:09.9999 CET"},
      {0, "UTC", "2024-03-05 04:07:09.0000 UTC"},          {100'000, "+0530", "2024-03-05 04:07:09.0001 +0530"},
      {99'999, "UTC", "2024-03-05 04:07:09.0000 UTC"},     {500'000'000, "UTC", "2024-03-05 04:07:09.5000 UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(detail::formatLocalTime({2024, 3, 5, 4, 7, 9, c.ns, c.zone}), c.want);
  }
}

// Runs without the LogTest fixture, so the real clock and local time are used and only the shape
// can be checked. The zone is matched as any run of non-blank characters because it depends on the
// machine.
TEST(TimestampTest, RealLocalTimeHasTheLayout) {
  std::string s = FormatTimestamp(system_clock::now());
  EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+)"))) << s;
}

TEST(ColorfulLevelTest, RedForSevereYellowForWarningNothingElse) {
  // Goes one past trace, so that an unknown level is covered too; it is expected without colour.
  for (std::uint32_t n = 0; n <= 7; ++n) {
    SCOPED_TRACE(n);
    Level l = static_cast<Level>(n);
    std::string plain(LevelText(l));
    EXPECT_EQ(colorfulLevel(false, l), plain);
    // Levels 0 to 2 are wrapped in red (31) and level 3 in yellow (33), each followed by a reset
    // so that the colour does not run into the message.
    std::string want = n <= 2 ? "\x1b[31m" + plain + "\x1b[0m" : n == 3 ? "\x1b[33m" + plain + "\x1b[0m" : plain;
    EXPECT_EQ(colorfulLevel(true, l), want);
  }
}

// A text is split at commas, so "," gives two empty items and an empty text gives one, while an
// empty list gives none. Items of a list are not split: "y,z" stays whole. In a mixed list the
// non-texts are skipped, and a number, boolean or error as the whole field adds nothing.
TEST(ExtrasTest, ItemsFromTextsListsAndNothingElse) {
  struct Case {
    const char* name;
    Fields fields;
    std::string want;
  } cases[] = {
      {"no field", {{"other", "a,b"}}, ""},
      {"comma text", {{"extras", "a,b"}}, " [a] [b]"},
      {"empty text", {{"extras", ""}}, " []"},
      {"no trimming", {{"extras", " a , b"}}, " [ a ] [ b]"},
      {"lone comma", {{"extras", ","}}, " [] []"},
      {"texts", {{"extras", std::vector<std::string>{"x", "y,z"}}}, " [x] [y,z]"},
      {"empty texts", {{"extras", std::vector<std::string>{}}}, ""},
      {"mixed list", {{"extras", std::vector<Value>{1, "x", true}}}, " [x]"},
      {"empty list", {{"extras", std::vector<Value>{}}}, ""},
      {"number", {{"extras", 5}}, ""},
      {"boolean", {{"extras", true}}, ""},
      {"error", {{"extras", ostrelle::Error::New("e")}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getExtraLoggerNamesInfo(c.fields), c.want);
  }
}

// --- console and JSON lines ---

TEST_F(LogTest, ConsoleLines) {
  const std::string stamp = kStamp;
  struct Case {
    const char* name;
    Entry entry;
    bool color;
    std::string want;
  } cases[] = {
      {"error, colour off",
       entryOf(Level::kError, "Kestrine Error: invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES",
               {{"logger", "ostrelle"}}),
       false, stamp + " [ostrelle] ERROR: Kestrine Error: invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES\n"},
      {"error, colour on", entryOf(Level::kError, "e", {{"logger", "x"}}), true,
       stamp + " [x] \x1b[31mERROR\x1b[0m: e\n"},
      {"warning, colour on", entryOf(Level::kWarning, "w", {{"logger", "x"}}), true,
       stamp + " [x] \x1b[33mWARNING\x1b[0m: w\n"},
      {"info, colour on", entryOf(Level::kInfo, "i", {{"logger", "x"}}), true, stamp + " [x] INFO: i\n"},
      {"no logger", entryOf(Level::kDebug, "d"), false, stamp + " [unknown] DEBUG: d\n"},
      {"logger not a text", entryOf(Level::kInfo, "n", {{"logger", 7}}), false, stamp + " [7] INFO: n\n"},
      {"extras, other fields hidden", entryOf(Level::kInfo, "m", {{"logger", "x"}, {"extras", "a,b"}, {"k", "v"}}),
       false, stamp + " [x] [a] [b] INFO: m\n"},
      {"ends with line feed", entryOf(Level::kInfo, "done\n", {{"logger", "x"}}), false, stamp + " [x] INFO: done\n"},
      {"several lines", entryOf(Level::kInfo, "a\nb", {{"logger", "x"}}), false, stamp + " [x] INFO: a\nb\n"},
      {"empty message", entryOf(Level::kInfo, "", {{"logger", "x"}}), false, stamp + " [x] INFO: \n"},
      {"unknown level", entryOf(static_cast<Level>(9), "u", {{"logger", "x"}}), true, stamp + " [x] UNKNOWN: u\n"},
      {"percent in message", entryOf(Level::kInfo, "100%s", {{"logger", "%d"}}), false, stamp + " [%d] INFO: 100%s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(consoleLine(c.entry, c.color), c.want);
  }
}

// Keys come out in byte order, which puts "Z" before "a" and "\xc3\xa9" after "time". A field
// named like a built-in key moves under "fields.", and in the clashing case the moved "time" value
// "t" replaces the "fields.time" value "old" given by the caller. Unlike the console line, a line
// feed at the end of the message is kept, in escaped form.
TEST_F(LogTest, JsonLines) {
  // The time member, shared by the expected lines. It is spliced in where its key sorts, so fields
  // such as "v" come after it.
  const std::string t = std::string("\"time\":\"") + kStamp + "\"";
  struct Case {
    const char* name;
    Entry entry;
    std::string want;
  } cases[] = {
      {"logger only", entryOf(Level::kInfo, "hello", {{"logger", "ostrelle"}}),
       "{\"level\":\"info\",\"logger\":\"ostrelle\",\"msg\":\"hello\"," + t + "}\n"},
      {"html and controls", entryOf(Level::kWarning, "a<b>&c \"q\" \\ \n\r\t\x01 \xe2\x80\xa8 \xff \xc3\xa9 done\n"),
       "{\"level\":\"warning\",\"msg\":\"a\\u003cb\\u003e\\u0026c \\\"q\\\" \\\\ \\n\\r\\t\\u0001 \\u2028 \\ufffd "
       "\xc3\xa9 done\\n\"," +
           t + "}\n"},
      {"clashing keys",
       entryOf(Level::kError, "m", {{"time", "t"}, {"msg", "x"}, {"level", 1}, {"fields.time", "old"}}),
       "{\"fields.level\":1,\"fields.msg\":\"x\",\"fields.time\":\"t\",\"level\":\"error\",\"msg\":\"m\"," + t + "}\n"},
      {"kinds",
       entryOf(Level::kDebug, "k",
               {{"err", ostrelle::Error::New("bad <x>")},
                {"n", -12},
                {"b", false},
                {"l", std::vector<std::string>{"a", "\"b\""}},
                {"v", std::vector<Value>{1, "x", std::vector<Value>{}}}}),
       "{\"b\":false,\"err\":\"bad \\u003cx\\u003e\",\"l\":[\"a\",\"\\\"b\\\"\"],\"level\":\"debug\",\"msg\":\"k\","
       "\"n\":-12," +
           t + ",\"v\":[1,\"x\",[]]}\n"},
      {"byte order of keys, escaped key", entryOf(Level::kTrace, "", {{"\xc3\xa9", 1}, {"Z", 2}, {"a<", 3}}),
       "{\"Z\":2,\"a\\u003c\":3,\"level\":\"trace\",\"msg\":\"\"," + t + ",\"\xc3\xa9\":1}\n"},
      {"unknown level", entryOf(static_cast<Level>(42), "u"), "{\"level\":\"unknown\",\"msg\":\"u\"," + t + "}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> r = JSONFormatter().Format(c.entry);
    // Stops the test here on a failure, because the next line dereferences the result.
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
}

TEST_F(LogTest, JsonFailsOnValueItCannotWrite) {
  Value deep = std::vector<Value>{};
  // Starts from one empty list and wraps it kMaxDepth + 1 times, so the value is kMaxDepth + 2
  // lists deep and lies past the limit.
  for (int i = 0; i < JSONFormatter::kMaxDepth + 1; ++i) deep = std::vector<Value>{deep};
  Result<std::string> r = JSONFormatter().Format(entryOf(Level::kInfo, "m", {{"deep", deep}}));
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // wording of the JSON error itself open.
  EXPECT_EQ(r.error().Message().rfind("failed to marshal fields to JSON, json: ", 0), 0u) << r.error().Message();
}

// --- the logger: hooks, output, thresholds ---

TEST_F(LogTest, HooksFireInOrderAndAFailureStopsTheRest) {
  std::vector<std::string> journal;
  auto own = std::make_shared<RecordingWriter>();
  auto base = std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<ConsoleFormatter>(), own);
  // Leaves out warning, so "three" must pass this hook by although the logger admits it.
  auto first = std::make_shared<RecordingHook>("first", std::vector<Level>{Level::kError, Level::kInfo}, &journal);
  auto failing = std::make_shared<RecordingHook>("failing", std::vector<Level>{Level::kError}, &journal,
                                                 ostrelle::Error::New("hook broke"));
  // Asks for all levels but stands after the failing hook, so the only admitted entry it misses is
  // the error "two 2".
  auto last = std::make_shared<RecordingHook>("last", std::vector<Level>(AllLevels.begin(), AllLevels.end()), &journal);
  base->AddHook(first);
  base->AddHook(failing);
  base->AddHook(last);
  LoggerEntry logger(base, {{"logger", "t"}});

  logger.Info("one");
  logger.Errorf("two %d", 2);
  logger.Warn("three");
  // Debug is below the logger's info threshold, so it reaches neither the hooks nor the output,
  // even though `last` asks for debug.
  logger.Debug("hidden");

  EXPECT_EQ(journal, (std::vector<std::string>{"first:one", "last:one", "first:two 2", "failing:two 2", "last:three"}));
  // The failure is reported once on standard error and is not passed to the caller. It stops the
  // later hooks for that entry only; "three" reaches `last` again.
  EXPECT_EQ(err.All(), "Failed to fire hook: hook broke\n");
  // The logger's own output still gets every admitted entry.
  EXPECT_EQ(own->writes, (std::vector<std::string>{std::string(kStamp) + " [t] INFO: one\n",
                                                   std::string(kStamp) + " [t] ERROR: two 2\n",
                                                   std::string(kStamp) + " [t] WARNING: three\n"}));
  // Still one call after four log calls, so a hook that changed its levels after AddHook would not
  // be asked again.
  EXPECT_EQ(first->levelCalls, 1);
  EXPECT_EQ(last->levelCalls, 1);
  EXPECT_EQ(last->last.time, fixedNow());
  EXPECT_EQ(last->last.level, Level::kWarning);
  EXPECT_EQ(last->last.fields.at("logger").Text(), "t");
}

TEST_F(LogTest, OwnOutputFailuresGoToStandardError) {
  auto own = std::make_shared<RecordingWriter>();
  LoggerEntry badFormat(std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<FailingFormatter>(), own));
  badFormat.Info("x");
  // When formatting fails nothing is handed to the writer, not even an empty write.
  EXPECT_TRUE(own->writes.empty());
  EXPECT_EQ(err.All(), "Failed to obtain reader, no bytes\n");

  // All() joins everything written so far, so the first message has to go before the second one is
  // compared.
  err.writes.clear();
  own->fail = ostrelle::Error::New("disk full");
  LoggerEntry badWrite(std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<ConsoleFormatter>(), own));
  badWrite.Info("y");
  EXPECT_EQ(err.All(), "Failed to write to log, disk full\n");
}

TEST_F(LogTest, ThresholdAdmitsItsLevelAndMoreSevere) {
  for (std::uint32_t threshold = 0; threshold <= 6; ++threshold) {
    SCOPED_TRACE(threshold);
    auto own = std::make_shared<RecordingWriter>();
    LoggerEntry logger(
        std::make_shared<BaseLogger>(static_cast<Level>(threshold), std::make_shared<ConsoleFormatter>(), own));
    // Panic and fatal are among these levels and no exit function is set, so the loop depends on
    // Log writing them without ending the process.
    for (Level l : AllLevels) logger.Log(l, "m");
    // Levels count up as they get less severe, so threshold t admits 0 to t: one line at panic,
    // three at error, seven at trace.
    EXPECT_EQ(own->writes.size(), threshold + 1);
  }
}

TEST_F(LogTest, FatalLogsThenExitsWithOne) {
  auto own = std::make_shared<RecordingWriter>();
  auto base = std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<ConsoleFormatter>(), own);
  std::vector<int> codes;
  // Stands in for ending the process, which lets the test go on after Fatal. `codes` is captured
  // by reference and so must outlive the last fatal call on this logger.
  base->SetExitFn([&](int code) { codes.push_back(code); });
  LoggerEntry logger(base);
  logger.Fatal("bye ", 1);
  // An entry made by WithField works on the same BaseLogger, so it uses the replaced exit function
  // and the same writer.
  logger.WithField("k", "v")->Fatalf("bye %d", 2);
  EXPECT_EQ(codes, (std::vector<int>{1, 1}));
  EXPECT_EQ(own->writes, (std::vector<std::string>{std::string(kStamp) + " [unknown] FATAL: bye 1\n",
                                                   std::string(kStamp) + " [unknown] FATAL: bye 2\n"}));
}

TEST_F(LogTest, FatalEndsTheProcess) {
#if defined(OSTRELLE_TEST_EMULATOR)
  // Under an emulator the test cannot start its own file again, which the
  // threadsafe style does: the child is forked.
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  // This style runs the test binary anew for the child instead of continuing from a fork, so
  // threads alive in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  // No exit function is replaced here, so the child process really exits. What it writes to `out`
  // stays in the child's memory, so only the exit code is checked.
  EXPECT_EXIT(Current->Fatalf("stop %s", "now"), ::testing::ExitedWithCode(1), "");
}

TEST_F(LogTest, WithFieldsMakeNewEntries) {
  auto own = std::make_shared<RecordingWriter>();
  LoggerEntry root(std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<JSONFormatter>(), own),
                   {{"logger", "r"}});
  // Fields added later win, so "logger" becomes "c" in the child. The entry returned by WithField
  // is a temporary that is gone after this line, and the child must work without it.
  auto child = root.WithField("a", 1)->WithFields({{"b", true}, {"logger", "c"}});
  child->Info("x");
  // Logged after the child was made, to show that neither "a" and "b" nor the changed logger name
  // found their way back into the root.
  root.Info("y");
  ASSERT_EQ(own->writes.size(), 2u);
  EXPECT_EQ(own->writes[0],
            std::string("{\"a\":1,\"b\":true,\"level\":\"info\",\"logger\":\"c\",\"msg\":\"x\",\"time\":\"") + kStamp +
                "\"}\n");
  EXPECT_EQ(own->writes[1],
            std::string("{\"level\":\"info\",\"logger\":\"r\",\"msg\":\"y\",\"time\":\"") + kStamp + "\"}\n");
}

TEST_F(LogTest, TemplatesTakeTheCallersArgumentKinds) {
  MockLogger m;
  const std::string s = "str";
  const std::string_view sv = "view";
  unsigned u = 7;
  char buf[] = "buf";
  // Passes a string, a literal, a view, a char array, an unsigned, a 64-bit integer, a boolean, a
  // list and an error directly. Each must become the kind its verb expects, or a %! text would
  // show up in the line.
  m.Infof("%s %s %s %s %d %d %t %s %w", s, "lit", sv, buf, u, std::int64_t{-9}, true,
          std::vector<std::string>{"a", "b"}, ostrelle::Error::New("boom"));
  // Follows the blank rule of Sprint: only 1 and 2 are neighbours without a text between them,
  // hence "str1 2x3".
  m.Info(s, 1, 2, "x", Value(3));
  auto logs = m.GetLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], std::string(kStamp) + " [unknown] INFO: str lit view buf 7 -9 true [a b] boom\n");
  EXPECT_EQ(logs[1], std::string(kStamp) + " [unknown] INFO: str1 2x3\n");
}

// --- commonWriter ---

TEST_F(LogTest, ConsoleWriterLevelsUpToItsThreshold) {
  auto own = std::make_shared<RecordingWriter>();
  for (std::uint32_t t = 0; t <= 7; ++t) {
    SCOPED_TRACE(t);
    // The cap at 7 keeps the range inside AllLevels for t = 7, an unknown level, for which all
    // seven levels are expected.
    std::vector<Level> want(AllLevels.begin(), AllLevels.begin() + std::min<std::uint32_t>(t + 1, 7));
    EXPECT_EQ(commonWriter(static_cast<Level>(t), std::make_shared<ConsoleFormatter>(), own).Levels(), want);
  }
}

TEST_F(LogTest, ConsoleWriterFiresOneWriteOrGivesTheError) {
  auto own = std::make_shared<RecordingWriter>();
  commonWriter json(Level::kInfo, std::make_shared<JSONFormatter>(), own);
  // An Error that converts to false means success. The line feed inside the message is escaped by
  // the JSON formatter, so the entry stays one line and one write.
  EXPECT_FALSE(json.Fire(entryOf(Level::kInfo, "a\nb", {{"logger", "x"}})));
  ASSERT_EQ(own->writes.size(), 1u);
  EXPECT_EQ(own->writes[0],
            std::string("{\"level\":\"info\",\"logger\":\"x\",\"msg\":\"a\\nb\",\"time\":\"") + kStamp + "\"}\n");

  commonWriter broken(Level::kInfo, std::make_shared<FailingFormatter>(), own);
  EXPECT_EQ(broken.Fire(entryOf(Level::kInfo, "m")).Message(), "no bytes");
  EXPECT_EQ(own->writes.size(), 1u);

  // `json` holds the same writer, so it starts to fail from here on. The error is returned from
  // Fire, which leaves reporting it to the logger.
  own->fail = ostrelle::Error::New("closed");
  EXPECT_EQ(json.Fire(entryOf(Level::kInfo, "m")).Message(), "closed");
}

// --- package logger ---

TEST_F(LogTest, InitialLoggerPrintsInfoButNotDebug) {
  Current->Debug("quiet");
  EXPECT_TRUE(out.writes.empty());
  // The initial logger was made before SetUp set the override, so its output can land in `out`
  // only if the override is looked up when a line is written.
  Current->Infof("hello %s", "there");
  EXPECT_EQ(out.All(), std::string(kStamp) + " [default] INFO: hello there\n");
}

TEST_F(LogTest, InitWithConsoleWriterHonoursItsThreshold) {
  // Colour depends on the real standard output, not on the override, so the expected warning
  // differs between a terminal and a pipe.
  const bool color = platform::StdoutIsTerminal();
  for (Level threshold : {Level::kInfo, Level::kDebug}) {
    SCOPED_TRACE(LevelName(threshold));
    out.writes.clear();
    // Replaces the package logger with its hooks. If the second round merely added a writer, each
    // line at info or above would appear twice.
    Init("ostrelle", {NewConsoleWriter(threshold, false)});
    // Trace is less severe than both thresholds, so it is missing from the expected lines in both
    // rounds.
    Current->Log(Level::kTrace, "never");
    Current->Debug("dbg");
    Current->Warn("careful");
    Current->Info("info");
    std::vector<std::string> want;
    if (threshold == Level::kDebug) want.push_back(std::string(kStamp) + " [ostrelle] DEBUG: dbg\n");
    want.push_back(std::string(kStamp) + " [ostrelle] " + (color ? "\x1b[33mWARNING\x1b[0m" : "WARNING") +
                   ": careful\n");
    want.push_back(std::string(kStamp) + " [ostrelle] INFO: info\n");
    EXPECT_EQ(out.writes, want);
  }
}

TEST_F(LogTest, InitWithJsonWriter) {
  // With `true` the console writer gives JSON lines; the name passed to Init becomes the "logger"
  // field.
  Init("ostrelle", {NewConsoleWriter(Level::kInfo, true)});
  Current->Errorf("Kestrine Error: %s", "a<b");
  Current->Debug("hidden");
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(
      out.writes[0],
      std::string("{\"level\":\"error\",\"logger\":\"ostrelle\",\"msg\":\"Kestrine Error: a\\u003cb\",\"time\":\"") +
          kStamp + "\"}\n");
}

TEST_F(LogTest, InitAddsHooksInOrderAndDiscardsItsOwnOutput) {
  std::vector<std::string> journal;
  std::vector<Level> all(AllLevels.begin(), AllLevels.end());
  auto a = std::make_shared<RecordingHook>("a", all, &journal);
  auto b = std::make_shared<RecordingHook>("b", all, &journal);
  Init("name", {a, b});
  Current->Debug("d");
  // The hooks ask for all levels, yet trace is not expected in the journal: the logger that Init
  // makes admits entries only up to debug.
  Current->Log(Level::kTrace, "t");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:d", "b:d"}));
  EXPECT_EQ(a->last.fields.at("logger").Text(), "name");
  // Neither hook writes anything, so empty streams show that the logger's own output goes nowhere.
  // After Init, lines appear only through the hooks it was given.
  EXPECT_TRUE(out.writes.empty());
  EXPECT_TRUE(err.writes.empty());
}

// --- MockLogger ---

TEST_F(LogTest, MockLoggerFatalGoesOnAndResetEmpties) {
  MockLogger m;
  m.Fatal("bye");
  m.Fatalf("bye %d", 2);
  // The new entry records into the same store as `m`, so its line appears among the others in the
  // order of the calls.
  m.WithField("k", "v")->Fatal("still here");
  m.Log(Level::kTrace, "t");
  EXPECT_EQ(m.GetLogs(), (std::vector<std::string>{std::string(kStamp) + " [unknown] FATAL: bye\n",
                                                   std::string(kStamp) + " [unknown] FATAL: bye 2\n",
                                                   std::string(kStamp) + " [unknown] FATAL: still here\n",
                                                   std::string(kStamp) + " [unknown] TRACE: t\n"}));
  m.Reset();
  EXPECT_TRUE(m.GetLogs().empty());
}

TEST(MockBufferedTest, EachWriteIsOneLineUnchanged) {
  mockBuffered b;
  EXPECT_TRUE(b.GetLogs().empty());
  WriteResult r = b.Write("first\nstill first");
  // 5 bytes for "first", 1 for the line feed and 11 for "still first".
  EXPECT_EQ(r.count, 17u);
  EXPECT_FALSE(r.error);
  // An empty write still counts as a line. Lines are told apart by write call, not by line feeds.
  b.Write("");
  b.Write("second");
  EXPECT_EQ(b.GetLogs(), (std::vector<std::string>{"first\nstill first", "", "second"}));
  b.Clear();
  EXPECT_TRUE(b.GetLogs().empty());
}

TEST_F(LogTest, MockLoggerTakesWritesFromSeveralThreads) {
  MockLogger m;
  constexpr int kThreads = 8, kEach = 200;
  std::atomic<bool> stop{false};
  // Reads the whole time the writers run, so that GetLogs overlaps with writes; what it returns
  // meanwhile is not checked.
  std::thread reader([&] {
    while (!stop) (void)m.GetLogs();
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread may still be starting.
    writers.emplace_back([&m, t] {
      for (int i = 0; i < kEach; ++i) m.Infof("t%d i%d", t, i);
    });
  }
  // The writers are joined first, so the reader overlaps with all their work. Only then is it told
  // to stop; joining it before setting `stop` would wait forever.
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  auto logs = m.GetLogs();
  ASSERT_EQ(logs.size(), static_cast<std::size_t>(kThreads * kEach));
  // For each thread, the index its next line must carry. Lines of different threads may mix
  // freely.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : logs) {
    int t = -1, i = -1;
    // Skips the fixed stamp and expects both numbers to be read. A line torn or mixed with another
    // thread's text would not match.
    ASSERT_EQ(std::sscanf(line.c_str() + std::string(kStamp).size(), " [unknown] INFO: t%d i%d", &t, &i), 2) << line;
    // Checked before `t` is used as an index into `next`.
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++);  // each thread's lines keep their order
  }
}

}  // namespace
}  // namespace ostrelle::log
