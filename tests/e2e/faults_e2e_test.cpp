// The ostrelle program when its state file cannot be read or written: always exit
// code 1 with the error line, and a file that could not be opened keeps its content.
#include "e2e/e2e_support.h"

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
  EXPECT_NE(readState().find("\"stages\": [\n    \"kestrine\"\n  ]"), std::string::npos) << readState();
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
