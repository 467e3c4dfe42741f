// The runtime end to end: a small adapter built on it runs as a real process;
// exit code, standard output, standard error and the written file are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "support/process.h"
#include "support/usage_listing.h"
#include "support/written_text.h"

namespace ostrelle {
namespace {

namespace fs = std::filesystem;

// The plain layout's output for a state without a code, since the first line ends in that code,
// here 0. LogLayouts also uses it as a regex, which works because no character in it is special
// there.
const char* const kSimpleLines = "debug line 0\ninfo line\nwarn <line>\nerror line\n";

const std::string kSavedFile = testing::WrittenFile(R"({"data":{"settings":{"result":"done"}},"stages":["stage-a"]})");

// Console lines: timestamp, logger name, level, message.
std::string consoleLine(const std::string& logger, const std::string& level, const std::string& message) {
  // Logger, level and message enter the pattern unescaped, so a caller has to escape any regex
  // characters in them.
  return R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[)" + logger + R"(\] )" + level + ": " + message + "\n";
}
std::string jsonLine(const std::string& level, const std::string& logger, const std::string& message) {
  // The braces are escaped because a bare one would open a repetition count in the regex. A
  // message has to be given in its JSON-escaped form.
  return R"(\{"level":")" + level + R"(","logger":")" + logger + R"(","msg":")" + message +
         R"(","time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+"\})" + "\n";
}

// Gives a test its own directory, which is also the child's working directory, so a relative name
// such as bad.json resolves inside it. A test writes the state file, starts the adapter with run,
// then reads the file back.
class RuntimeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ostrelle-rt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run cut off before TearDown may have left; a stale missing.json, for example,
    // would spoil the cases that rely on its absence.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string statePath() const { return (dir_ / "state.json").string(); }
  void writeState(const std::string& content) { std::ofstream(statePath(), std::ios::binary) << content; }
  std::string readState() const {
    std::ifstream in(statePath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs the test adapter with argument zero "test_adapter" and `args`, where
  // "{state}" stands for the state file's path.
  testing::RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    for (std::string& a : args) {
      if (a == "{state}") a = statePath();
    }
    args.insert(args.begin(), "test_adapter");
    // Replaces any TZ the caller gave. The zone then prints as one word, which the pattern in
    // timeless needs: its \w+ would not match an offset such as +02:00.
    env["TZ"] = "UTC";
    return testing::RunProcess(testing::ProgramPath("test_adapter"), args, env, dir_.string());
  }

  fs::path dir_;
};

TEST_F(RuntimeEndToEnd, CommandLineErrorsAndHelp) {
  writeState("{}");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string stderrHead;  // before the usage listing
  };
  // Help ends with 0 and a parse error with 2. The path may be absent, because the flags are
  // judged before a file is read. In ---debug a third dash stands where the name should start,
  // hence bad syntax rather than an unknown flag.
  const Case cases[] = {
      {{"-h", "{state}"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-x", "{state}"}, 2, "flag provided but not defined: -x\n"},
      {{"-debug=maybe", "{state}"}, 2, "invalid boolean value \"maybe\" for -debug: parse error\n"},
      {{"-stage"}, 2, "flag needs an argument: -stage\n"},
      {{"---debug", "{state}"}, 2, "bad flag syntax: ---debug\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testing::RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.stdoutBytes, "");
    EXPECT_EQ(r.stderrBytes, c.stderrHead + testing::UsageListing("test_adapter", "test-adapter"));
  }
  EXPECT_EQ(readState(), "{}");
}

TEST_F(RuntimeEndToEnd, LoadFailuresExitWithOne) {
  fs::create_directories(dir_ / "folder");
  // Thirteen bytes that stop where the value should begin, so the cause below names offset 13,
  // counted from 0, and column 14, counted from 1.
  std::ofstream(dir_ / "bad.json") << "{\"settings\": ";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string path;   // as quoted in the message
    std::string cause;  // start of the cause
  };
  // The last argument is taken as the path whatever it looks like. With no arguments that is
  // argument zero, test_adapter, and a flag placed after the path becomes the file name itself.
  const Case cases[] = {
      {"no argument at all", {}, "test_adapter", "open test_adapter: "},
      {"missing file", {"missing.json"}, "missing.json", "open missing.json: "},
      {"flag after the path", {"{state}", "-debug"}, "-debug", "open -debug: "},
      {"not JSON",
       {"bad.json"},
       "bad.json",
       "unexpected end of the file at line 1, column 14 (offset 13); not closed: the object opened at line 1, column "
       "1"},
  };
  writeState("{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    const std::string head =
        "An input json file was expected as the last argument of the adapter command, but failed to read file \"" +
        c.path + "\": " + c.cause;
    EXPECT_EQ(r.stdoutBytes.rfind(head, 0), 0u) << r.stdoutBytes;
    // The first line feed is the last byte, so the message is a single line. Empty output would
    // pass here, as both sides become npos, but it fails the prefix check above.
    EXPECT_EQ(r.stdoutBytes.find('\n'), r.stdoutBytes.size() - 1) << r.stdoutBytes;
    EXPECT_EQ(r.stderrBytes, "");
  }
#ifndef _WIN32
  // On POSIX systems a directory can be opened for reading and the failure comes at the read, so
  // the cause starts with "read" instead of "open".
  testing::RunResult r = run({"folder"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stdoutBytes.find("failed to read file \"folder\": read folder: is a directory\n"), std::string::npos)
      << r.stdoutBytes;
#endif
}

TEST_F(RuntimeEndToEnd, LogLayouts) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string state;
    std::string stdoutPattern;
  };
  const std::string name = "test-adapter";
  const Case cases[] = {
      {"simple", {"{state}"}, "{}", kSimpleLines},
      {"simple ignores -debug and -json-log", {"-debug", "--json-log", "{state}"}, "{}", kSimpleLines},
      {"console from info up",
       {"-new-log", "{state}"},
       "{}",
       consoleLine(name, "INFO", "info line") + consoleLine(name, "WARNING", "warn <line>") +
           consoleLine(name, "ERROR", "error line")},
      {"console with -debug",
       {"-new-log", "-debug=true", "-name", "x", "{state}"},
       "{}",
       consoleLine("x", "DEBUG", "debug line 0") + consoleLine("x", "INFO", "info line") +
           consoleLine("x", "WARNING", "warn <line>") + consoleLine("x", "ERROR", "error line")},
      {"json lines",
       {"--new-log", "-json-log", "{state}"},
       "{}",
       jsonLine("info", name, "info line") + jsonLine("warning", name, R"(warn \\u003cline\\u003e)") +
           jsonLine("error", name, "error line")},
      {"log options from the state file",
       {"{state}"},
       R"({"data": {"vandrel": {"log": {"newlog": true, "debug": true, "jsonlog": false}}}})",
       consoleLine(name, "DEBUG", "debug line 0") + consoleLine(name, "INFO", "info line") +
           consoleLine(name, "WARNING", "warn <line>") + consoleLine(name, "ERROR", "error line")},
      {"the file cannot switch an option off",
       {"-new-log", "-json-log", "{state}"},
       R"({"data": {"vandrel": {"log": {"newlog": false, "jsonlog": false}}}})",
       jsonLine("info", name, "info line") + jsonLine("warning", name, R"(warn \\u003cline\\u003e)") +
           jsonLine("error", name, "error line")},
      {"a string-valued option switches nothing on",
       {"{state}"},
       R"({"data": {"vandrel": {"log": {"newlog": true, "debug": "yes"}}}})",
       kSimpleLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeState(c.state);
    testing::RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes;
    EXPECT_TRUE(std::regex_match(r.stdoutBytes, std::regex(c.stdoutPattern))) << r.stdoutBytes;
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_EQ(readState(), kSavedFile);
  }
}

TEST_F(RuntimeEndToEnd, ExitCodeAndSaveFailure) {
  struct Case {
    std::int64_t code;
    bool badEntry;
    int exitCode;
  };
  // A failed save turns exit code 0 into 1 but leaves a non-zero code alone: 0 with a bad entry
  // gives 1, while 3 with a bad entry stays 3.
  const Case cases[] = {{0, false, 0}, {3, false, 3}, {0, true, 1}, {1, true, 1}, {3, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.badEntry ? " with a save failure" : ""));
    const std::string state = "{\"data\": {\"settings\": {\"code\": " + std::to_string(c.code) +
                              ", \"badEntry\": " + (c.badEntry ? "true" : "false") + "}}}";
    writeState(state);
    testing::RunResult r = run({"{state}"});
    EXPECT_EQ(r.exitCode, c.exitCode);
    const std::string lines = "debug line " + std::to_string(c.code) + "\ninfo line\nwarn <line>\nerror line\n";
    if (c.badEntry) {
      EXPECT_EQ(r.stdoutBytes.rfind(lines + "json: invalid raw value: invalid character 'n'", 0), 0u) << r.stdoutBytes;
      EXPECT_EQ(readState(), state);  // a failed encoding never touches the file
    } else {
      EXPECT_EQ(r.stdoutBytes, lines);
    }
  }
}

// Memory that runs out is logged and ends the run with 1; the state file is not touched.
TEST_F(RuntimeEndToEnd, OutOfMemory) {
  // Code -1 makes the adapter run out of memory in its action before its first log line, so none
  // of the four usual lines is expected below.
  const std::string state = R"({"data": {"settings": {"code": -1}}})";
  writeState(state);
  testing::RunResult r = run({"{state}"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stdoutBytes, "out of memory\n");
  EXPECT_EQ(r.stderrBytes, "");
  EXPECT_EQ(readState(), state);
}

// Memory that runs out at the first read of the state file, before the
// adapter's logger is set up, is logged in the same form as memory that runs
// out in the action: the form of the run's other lines.
TEST_F(RuntimeEndToEnd, OutOfMemoryIsLoggedInOneForm) {
  // The first read sets room for the whole file aside at once.
  const std::string large = R"({"data": {"settings": {"result": ")" + std::string(1 << 20, 'x') + R"("}}})";
  const std::string inAction = R"({"data": {"settings": {"code": -1}}})";
  // Half of the 1 MiB of x in the large file, so setting room for that file aside in one piece
  // fails. The limit goes to the first run alone; the second fails through code -1.
  const std::map<std::string, std::optional<std::string>> tight = {{"TEST_ADAPTER_LARGEST_ALLOCATION", "524288"}};
  // The time of day, which differs between runs, as "T".
  const auto timeless = [](const std::string& s) {
    // Covers both layouts: date, time and zone on a console line, and the whole time member of a
    // JSON line, which shrinks to T after its comma.
    return std::regex_replace(s, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? \w+|"time":"[^"]*")"), "T");
  };
  const struct {
    std::vector<std::string> flags;
    std::string line;
  } forms[] = {
      {{}, "out of memory\n"},
      {{"-new-log"}, "T [test-adapter] ERROR: out of memory\n"},
      {{"-new-log", "-json-log"},
       R"({"level":"error","logger":"test-adapter","msg":"out of memory",T})"
       "\n"},
  };
  for (const auto& form : forms) {
    std::vector<std::string> args = form.flags;
    args.push_back("{state}");
    SCOPED_TRACE(::testing::PrintToString(form.flags));
    writeState(large);
    testing::RunResult atRead = run(args, tight);
    writeState(inAction);
    testing::RunResult inRun = run(args);
    EXPECT_EQ(atRead.exitCode, 1);
    EXPECT_EQ(inRun.exitCode, 1);
    EXPECT_EQ(timeless(atRead.stdoutBytes), form.line);
    EXPECT_EQ(timeless(inRun.stdoutBytes), form.line);
  }
}

TEST_F(RuntimeEndToEnd, ModelIsPrintedWithoutAStateFile) {
  // The directory holds no state file and the second list names a missing one, yet both runs end
  // with 0: -model does not depend on a load.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-model"}, std::vector<std::string>{"-model", "-name", "x", "missing.json"}}) {
    testing::RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrBytes, "");
    // The name given with -name does not reach the model, which stays test-adapter. The notes and
    // the "in" list follow field order, Code before BadEntry, while the keys under "model" are
    // sorted, so badEntry precedes code.
    EXPECT_EQ(
        r.stdoutBytes,
        std::string("cant find description method for Code, please define a method 'CodeDesc() string' in Settings\n"
                    "cant find description method for BadEntry, please define a method 'BadEntryDesc() string' in "
                    "Settings\n"
                    "cant find description method for Result, please define a method 'ResultDesc() string' in "
                    "Settings\n") +
            testing::WrittenFile(R"({"name":"test-adapter","type":"TestType","stage":"STAGE_PLACE_HOLDER",)"
                                 R"("config":{"command":["test_adapter"],"in":["settings.code","settings.badEntry"],)"
                                 R"("out":["settings.result"]},"types":{},)"
                                 R"("model":{"settings.badEntry":{"description":"","type":"bool"},)"
                                 R"("settings.code":{"description":"","type":"int"},)"
                                 R"("settings.result":{"description":"","type":"string","isSensitive":true}}})"));
  }
}

}  // namespace
}  // namespace ostrelle
