// The ostrelle program when saving the state file goes wrong: a full disk, a
// folder that takes no new file, a file-size limit, a kill part way, runs in
// parallel. Afterwards the file holds its old bytes or its new bytes, nothing
// else, a failure is logged and gives exit code 1, and nothing is left beside it.
#include "e2e/e2e_support.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace ostrelle::e2e {
namespace {

#ifndef _WIN32

// A Kestrine-only state that the action passes, written compactly with `entries`
// schema entries, so that the written form is larger than the file.
std::string passingState(int entries) {
  std::string s = R"({"data":{"kestrine":{"serverUrl":"https://kestrine.example.com","accessToken":"kt",)"
                  R"("assessment":{"types":["SAST"]}}},"schema":{)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) s += ',';
    s += "\"entry-" + std::to_string(i) +
         R"(":{"description":"a description long enough to fill the disk","type":"string"})";
  }
  return s + "}}";
}

const char* const kPassingLines =
    "Kestrine Application Name: \nKestrine Project Name: \nKestrine Assessment Types: [SAST]\n"
    "Kestrine PRComment Enabled: false\nKestrine Branch Name: \n";

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SaveFaults : public ProgramTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add, ignored);
    if (mounted_) ::umount(folder().c_str());
    ProgramTest::TearDown();
  }

  // The folder of the state file: the test's own, or a small file system in it.
  fs::path folder() const { return mounted_ ? dir_ / "disk" : dir_; }
  fs::path state() const { return folder() / "state.json"; }

  // Makes the state file's folder a file system of `type` ("tmpfs", or "ext2",
  // which reserves no blocks for a file) of about `bytes` (root only); false
  // when this machine does not let that be done.
  bool mountSmallDisk(const std::string& type, std::size_t bytes) {
    fs::create_directories(dir_ / "disk");
    if (type == "tmpfs") {
      const std::string options = "size=" + std::to_string(bytes);
      if (::mount("tmpfs", (dir_ / "disk").c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    } else {
      testing::RunResult r = testing::RunProcess(
          "/bin/sh",
          {"sh", "-c", "truncate -s $0 disk.img && mkfs." + type + " -q -F disk.img && mount -o loop disk.img disk",
           std::to_string(bytes)},
          {}, dir_.string());
      if (r.exitCode != 0) return false;
    }
    mounted_ = true;
    return true;
  }

  // Fills the state file's file system up with a file named "filler".
  void fillDisk() const {
    std::ofstream filler(folder() / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  // The bytes the program writes for `content` when nothing goes wrong.
  std::string writtenFor(const std::string& content) const {
    const fs::path scratch = dir_ / "scratch";
    fs::create_directories(scratch);
    WriteBytes(scratch / "state.json", content);
    testing::RunResult r =
        testing::RunProcess(testing::ProgramPath("ostrelle"), {"ostrelle", "state.json"}, BuildEnv(), scratch.string());
    EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes;
    std::string written = ReadBytes(scratch / "state.json");
    fs::remove_all(scratch);
    return written;
  }

  // Runs the program on "state.json" in the state file's folder through
  // `sh -c script`, where "$0" "$@" is the program and its arguments.
  testing::RunResult runThroughShell(const std::string& script) const {
    return testing::RunProcess("/bin/sh", {"sh", "-c", script, testing::ProgramPath("ostrelle"), "state.json"},
                               BuildEnv(), folder().string());
  }

  bool mounted_ = false;
};

// Each row runs on a short state and on one whose written text is many
// blocks long, which is written while it is still being made; a disk that
// runs full or a file-size limit reached part way stops it after some blocks.
TEST_F(SaveFaults, TheFileKeepsItsOldBytesOrTakesTheNewOnes) {
  const bool root = ::geteuid() == 0;
  const std::string fail = "write state.json: ";
  // How much the state file's small file system takes besides the old file.
  enum class Room { kPlenty, kNone, kHalfTheNewText };
  // A file-size limit: none, one block of 512 bytes, or half the new text.
  enum class Limit { kNone, kOneBlock, kHalfTheNewText };
  struct Row {
    const char* name;
    const char* disk;  // the state file's folder is a small file system of this type
    Room room;
    bool unwritableFolder;  // no new file may be made in the folder
    bool boundFile;         // the state file is a mount point of its own
    Limit limit;
    std::string lastLine;  // empty: the run succeeds
  };
  const Row rows[] = {
      {"disk full", "tmpfs", Room::kNone, false, false, Limit::kNone, fail + "no space left on device"},
      {"disk full part way", "tmpfs", Room::kHalfTheNewText, false, false, Limit::kNone,
       fail + "no space left on device"},
      {"folder takes no new file", "", Room::kPlenty, true, false, Limit::kNone, ""},
      {"folder takes no new file, disk full", "tmpfs", Room::kNone, true, false, Limit::kNone,
       fail + "no space left on device"},
      {"folder takes no new file, no block reservation", "ext2", Room::kPlenty, true, false, Limit::kNone, ""},
      {"folder takes no new file, no block reservation, disk full", "ext2", Room::kNone, true, false, Limit::kNone,
       fail + "no space left on device"},
      {"state file bound into the folder", "", Room::kPlenty, false, true, Limit::kNone, ""},
      {"file-size limit below the new size", "", Room::kPlenty, false, false, Limit::kOneBlock,
       fail + "file too large"},
      {"file-size limit reached part way", "", Room::kPlenty, false, false, Limit::kHalfTheNewText,
       fail + "file too large"},
  };
  for (int entries : {1000, 40000}) {
    const std::string old = passingState(entries);
    const std::string written = writtenFor(old);
    ASSERT_GT(written.size(), old.size() + (16 << 10));
    if (entries > 1000) {
      ASSERT_GT(written.size(), std::size_t{4} << 20);
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(written.size()) + " bytes written");
      const std::string disk = row.disk;
      if ((!disk.empty() || row.boundFile) && !root) {
        std::cout << "[  SKIPPED ] " << row.name << ": mounting needs root\n";
        continue;
      }
      const std::size_t room = row.room == Room::kHalfTheNewText ? written.size() / 2
                               : row.room == Room::kNone         ? (disk == "tmpfs" ? 64 << 10 : 1 << 20)
                                                                 : written.size() + (1 << 20);
      if (!disk.empty() && !mountSmallDisk(disk, old.size() + room)) {
        std::cout << "[  SKIPPED ] " << row.name << ": this machine does not let a small " << disk << " be mounted\n";
        continue;
      }
      WriteBytes(state(), old);
      if (row.room == Room::kNone) fillDisk();
      const fs::path source = dir_ / "bound.json";
      if (row.boundFile) {
        WriteBytes(source, old);
        ASSERT_EQ(::mount(source.c_str(), state().c_str(), nullptr, MS_BIND, nullptr), 0);
      }
      std::string script = "exec \"$0\" \"$@\"";
      if (row.limit != Limit::kNone) {
        const std::size_t blocks = row.limit == Limit::kOneBlock ? 1 : written.size() / 2 / 512;
        script = "ulimit -f " + std::to_string(blocks) + " && " + script;
      }
      if (row.unwritableFolder) {
        fs::permissions(state(),
                        fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
        fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // Root may make files in any folder: the program runs as nobody instead.
        if (root) script = "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"";
      }
      const std::vector<std::string> before = namesIn(folder());
      testing::RunResult r = runThroughShell(script);
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.stderrBytes, "");
      if (row.lastLine.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes;
        EXPECT_EQ(r.stdoutBytes, kPassingLines);
        EXPECT_TRUE(ReadBytes(state()) == written);
      } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.stdoutBytes, kPassingLines + row.lastLine + "\n");
        EXPECT_TRUE(ReadBytes(state()) == old);
      }
      EXPECT_EQ(namesIn(folder()), before);
      if (row.boundFile) {
        ASSERT_EQ(::umount(state().c_str()), 0);
        EXPECT_TRUE(ReadBytes(source) == written);
      }
      fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add);
      if (mounted_) {
        ASSERT_EQ(::umount(folder().c_str()), 0);
        mounted_ = false;
      }
      for (const fs::directory_entry& e : fs::directory_iterator(folder())) fs::remove_all(e.path());
    }
  }
}

// A kill while the new text is being written leaves the old file whole; the
// new file it was going into may stay behind, named after the state file.
TEST_F(SaveFaults, KillDuringTheSave) {
  const std::string old = passingState(60000);
  const std::string written = writtenFor(old);
  int killedWhileSaving = 0;
  for (int attempt = 0; attempt < 5 && killedWhileSaving < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const fs::directory_entry& e : fs::directory_iterator(folder())) fs::remove_all(e.path());
    WriteBytes(state(), old);
    // Waits until the new file appears beside the state file, then kills the program.
    testing::RunResult r = runThroughShell(
        "\"$0\" \"$@\" >/dev/null & pid=$!\n"
        "while kill -0 $pid 2>/dev/null; do\n"
        "  for f in state.json.ostrelle-save-*; do\n"
        "    if [ -e \"$f\" ]; then kill -9 $pid; echo killed; break 2; fi\n"
        "  done\n"
        "done\n"
        "wait $pid\n");
    ASSERT_EQ(r.error, "");
    const std::string now = ReadBytes(state());
    EXPECT_TRUE(now == old || now == written) << "the state file holds " << now.size() << " bytes";
    if (r.stdoutBytes == "killed\n") ++killedWhileSaving;
    for (const std::string& name : namesIn(folder())) {
      EXPECT_EQ(name.rfind("state.json", 0), 0u) << name;
    }
    // The next run loads the file.
    testing::RunResult next = run({"state.json"}, BuildEnv());
    EXPECT_EQ(next.exitCode, 0) << next.stdoutBytes;
  }
  EXPECT_GT(killedWhileSaving, 0) << "no run was caught while saving";
}

// Runs at the same time on one file leave one run's complete output.
TEST_F(SaveFaults, RunsInParallelOnOneFile) {
  const std::string old = passingState(20000);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteBytes(state(), old);
    testing::RunResult r =
        runThroughShell("for i in 1 2 3 4 5 6 7 8; do \"$0\" \"$@\" >/dev/null & done; wait; echo done");
    ASSERT_EQ(r.stdoutBytes, "done\n");
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
    const std::string now = ReadBytes(state());
    ASSERT_GT(now.size(), 2u);
    EXPECT_EQ(now.substr(now.size() - 2), "}\n");
    testing::RunResult next = run({"state.json"}, BuildEnv());
    EXPECT_EQ(next.exitCode, 0) << next.stdoutBytes;
  }
}

#endif

class UnusualStateFiles : public ProgramTest {};

// A state file far larger than any the orchestrator writes is refused before
// the program sets memory aside for it.
TEST_F(UnusualStateFiles, HugeSparseStateFileIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file is made with POSIX calls here";
#else
  writeState("{}");
  fs::resize_file(statePath(), std::uintmax_t{64} << 30);
  testing::RunResult r = run({"state.json"}, BuildEnv());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stdoutBytes,
            "An input json file was expected as the last argument of the adapter command, but failed to read file "
            "\"state.json\": read state.json: file is larger than 1 GiB\n");
  EXPECT_EQ(r.stderrBytes, "");
#endif
}

// A state file that is a pipe gives its bytes once; they serve both reads at start.
TEST_F(UnusualStateFiles, StateFileFromAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "the shell pipeline is a POSIX test";
#else
  writeState(R"({"data": {"vandrel": {"log": {"jsonlog": true, "newlog": true}}, "kestrine": {"serverUrl": " "}}})");
  testing::RunResult r = testing::RunProcess(
      "/bin/sh", {"sh", "-c", "cat state.json | \"$0\" /dev/stdin", testing::ProgramPath("ostrelle")}, BuildEnv(),
      dir_.string());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exitCode, 1);
  // The log options were read from the pipe: the line is a JSON line.
  EXPECT_EQ(r.stdoutBytes.rfind(R"({"level":"error","logger":"ostrelle","msg":"Requires at least one scan: )", 0), 0u)
      << r.stdoutBytes;
  EXPECT_EQ(r.stdoutBytes.find('\n'), r.stdoutBytes.size() - 1) << r.stdoutBytes;
  EXPECT_EQ(r.stderrBytes, "");
#endif
}

}  // namespace
}  // namespace ostrelle::e2e
