/*
 * Checks process starting, program lookup and command-line quoting, mostly by running echo_args
 * and comparing what it prints with what was passed in. The fixture looks the program up and run()
 * starts it; parseArgs then takes the argument records off the front of the output and leaves the
 * lines that the ECHO_ARGS variables asked for. Quoting is compared as plain text, so the Windows
 * rules are tested on every platform.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace ostrelle::testing {
namespace {

// Splits echo_args' "LENGTH:TEXT\n" records back into texts; the rest of the
// output (after the arguments) goes to `rest`.
std::vector<std::string> parseArgs(const std::string& out, std::size_t count, std::string* rest = nullptr) {
  std::vector<std::string> args;
  std::size_t pos = 0;
  // The length, not a separator, ends each text, so a text may itself hold colons and line feeds.
  // Output that stops early gives fewer texts than count.
  while (args.size() < count && pos < out.size()) {
    std::size_t colon = out.find(':', pos);
    if (colon == std::string::npos) break;
    std::size_t len = std::stoul(out.substr(pos, colon - pos));
    args.push_back(out.substr(colon + 1, len));
    // Steps over the colon, the text and its line feed: "4:zero\n" has its colon at 1, so the next
    // record starts at 7.
    pos = colon + 1 + len + 1;
  }
  // Output cut off inside a record can leave pos past the end, where substr would throw.
  if (rest) *rest = pos <= out.size() ? out.substr(pos) : "";
  return args;
}

class ProcessTest : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                const std::string& dir = "") {
    // args includes argument zero, which need not resemble the path in echo.
    return RunProcess(echo, args, env, dir);
  }
  std::string echo = ProgramPath("echo_args");
};

// The expected lines are C++ literals, so their backslashes are doubled once more: the case a\"b
// expects three real backslashes before the inner quotation mark.
TEST(QuoteCommandLineTest, FollowsTheRulesThatCommandLineToArgvReverses) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"prog", "plain"}, "prog plain"},
      {{"C:\\my dir\\prog.exe", "x"}, "\"C:\\my dir\\prog.exe\" x"},
      {{"C:\\dir\\", "x"}, "C:\\dir\\ x"},  // backslashes of argument zero are literal
      {{"p", ""}, "p \"\""},
      {{"p", "two words"}, "p \"two words\""},
      {{"p", "a\\b"}, "p a\\b"},  // backslashes not before a quotation mark stay single
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
      {{"p", "end\\ here\\"}, "p \"end\\ here\\\\\""},
      {{"p", "tab\there"}, "p \"tab\there\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(detail::QuoteCommandLine(c.args), c.line);
  }
}

TEST_F(ProcessTest, ProgramPathFindsTheHelperBesideTheTest) {
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u8string(echo.begin(), echo.end())))) << echo;
}

TEST_F(ProcessTest, ArgumentsArriveUnchanged) {
  // Lengths count bytes, not characters: the text with the accent and the euro sign comes back
  // with length 9.
  std::vector<std::string> args = {"zero as typed",
                                   "plain",
                                   "two words",
                                   "",
                                   "say \"hi\"",
                                   "\"",
                                   "back\\slash",
                                   "trailing\\",
                                   "trailing space\\",
                                   "before quote\\\"x",
                                   "\\\\server\\share",
                                   "tab\tinside",
                                   "caf\xc3\xa9 \xe2\x82\xac",
                                   "--flag=a b"};
  RunResult r = run(args);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(parseArgs(r.stdoutBytes, args.size()), args);
  EXPECT_EQ(r.stderrBytes, "");
}

TEST_F(ProcessTest, EnvironmentChangesApplyOnTopOfTheCurrentOne) {
  {
    SCOPED_TRACE("set");
    // The value holds '=' and a blank, so this also shows that only the first '=' ends the name.
    RunResult r = run({"echo_args"}, {{"ECHO_ARGS_SHOW", "OSTRELLE_PROBE"}, {"OSTRELLE_PROBE", "a=b c"}});
    std::string rest;
    parseArgs(r.stdoutBytes, 1, &rest);
    EXPECT_EQ(rest, "OSTRELLE_PROBE=a=b c\n");
  }
  {
    SCOPED_TRACE("inherited");
    RunResult r = run({"echo_args"}, {{"ECHO_ARGS_SHOW", "PATH"}});
    std::string rest;
    parseArgs(r.stdoutBytes, 1, &rest);
    // rfind from position 0 can match only at the start, which makes it a prefix test; the value
    // itself depends on the machine.
    EXPECT_EQ(rest.rfind("PATH=", 0), 0u) << rest;
  }
  {
    SCOPED_TRACE("removed");
#ifdef _WIN32
    const char* name = "path";  // names match without regard to letter case
#else
    const char* name = "PATH";
#endif
    // Removing PATH does not hinder the start, because RunProcess is given a path and searches for
    // nothing.
    RunResult r = run({"echo_args"}, {{"ECHO_ARGS_SHOW", "PATH"}, {name, std::nullopt}});
    std::string rest;
    parseArgs(r.stdoutBytes, 1, &rest);
    EXPECT_EQ(rest, "PATH unset\n");
  }
}

TEST_F(ProcessTest, ExitCodeAndStandardErrorComeBackSeparately) {
  // 255 is the largest exit code that survives on POSIX, where only the low eight bits reach the
  // parent.
  for (int code : {0, 1, 2, 3, 255}) {
    SCOPED_TRACE(code);
    RunResult r = run({"echo_args", "x"}, {{"ECHO_ARGS_EXIT", std::to_string(code)}, {"ECHO_ARGS_STDERR", "oops\n"}});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(r.stdoutBytes, "9:echo_args\n1:x\n");
    EXPECT_EQ(r.stderrBytes, "oops\n");
  }
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotBlock) {
  // 1048576 bytes per stream, written in turns of 4096, are far more than a pipe usually holds, so
  // reading one stream to its end before the other would hang.
  const std::size_t size = 1 << 20;
  RunResult r = run({"e"}, {{"ECHO_ARGS_BYTES", std::to_string(size)}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutBytes, "1:e\n" + std::string(size, 'o'));
  EXPECT_EQ(r.stderrBytes, std::string(size, 'e'));
}

TEST_F(ProcessTest, RunsInTheGivenWorkingDirectory) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostrelle_support_cwd";
  std::filesystem::create_directories(dir);
  std::u8string dirText = dir.u8string();
  RunResult r = run({"e"}, {{"ECHO_ARGS_CWD", "1"}}, std::string(dirText.begin(), dirText.end()));
  std::string rest;
  parseArgs(r.stdoutBytes, 1, &rest);
  ASSERT_EQ(rest.rfind("cwd=", 0), 0u) << rest;
  // Drops the 4 characters of "cwd=" and the final line feed, 5 in all; the assertion above makes
  // sure that they are there to drop.
  std::string shown = rest.substr(4, rest.size() - 5);
  // Compares the directories themselves and not their spelling, as the temporary directory may be
  // reached through a link.
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(std::u8string(shown.begin(), shown.end())), dir))
      << shown;
  std::filesystem::remove(dir);
}

// A built program handed to a shell, as the fault tests hand the program to
// one, is started by it with its arguments (under an emulator, through the
// program's launcher).
TEST_F(ProcessTest, AShellStartsTheProgramWithItsArguments) {
#ifdef _WIN32
  GTEST_SKIP() << "the shell is a POSIX one";
#else
  const std::vector<std::string> args = {"two words", "", "say \"hi\"", "back\\slash"};
  // After -c and its command, the next word becomes $0 and the others "$@", which keeps blanks and
  // empty arguments. exec puts the program in the shell's place, so its exit code arrives
  // directly.
  std::vector<std::string> line = {"sh", "-c", "exec \"$0\" \"$@\"", echo};
  line.insert(line.end(), args.begin(), args.end());
  RunResult r = RunProcess("/bin/sh", line, {});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exitCode, 0) << r.stderrBytes;
  const std::vector<std::string> got = parseArgs(r.stdoutBytes, 1 + args.size());
  ASSERT_EQ(got.size(), 1 + args.size()) << r.stdoutBytes;
  EXPECT_EQ(std::filesystem::path(got[0]).filename(), "echo_args");
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), args);
#endif
}

TEST_F(ProcessTest, AProgramThatCannotStartGivesAnError) {
  // The failure arises in CreateProcessW on Windows and in the child's execve on POSIX; both have
  // to end in the same result.
  RunResult r = RunProcess(echo + "-missing", {"x"}, {});
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_NE(r.error, "");
}

}  // namespace
}  // namespace ostrelle::testing
