// The ostrelle program when saving the state file goes wrong: a full disk, a
// folder that takes no new file, a file-size limit, a kill part way, runs in
// parallel. Afterwards the file holds its old bytes or its new bytes, nothing
// else, a failure is logged and gives exit code 1, and nothing is left beside it.
#include "e2e/e2e_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>

namespace ostrelle::e2e {
namespace {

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

#ifdef _WIN32

// Kills at moments spread over a large save, its last part included, while the
// new file is written, as it takes the old one's place and after: the state
// file is there after every one, with its old bytes or its new ones. A killed
// Windows save may leave its named new file beside it.
class WindowsSave : public ProgramTest {};

TEST_F(WindowsSave, KillsAtManyMomentsLeaveTheStateFile) {
  const std::string old = passingState(60000);
  writeState(old);
  testing::RunResult whole = run({"state.json"}, BuildEnv());
  ASSERT_EQ(whole.exitCode, 0) << whole.stdoutBytes;
  const std::string written = readState();
  ASSERT_NE(written, old);
  const std::wstring program = fs::path(testing::ProgramPath("ostrelle")).wstring();
  // Starts a run, its process in `pi`; untilSaving waits for its new file and gives that moment.
  // A run has no console and writes its log to NUL: a console of its own
  // (wine's conhost) can outlive a run killed as it starts, and would hold
  // this test's output open.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  const auto start = [&](PROCESS_INFORMATION& pi) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    std::wstring cmd = L"ostrelle state.json";
    return ::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                            dir_.wstring().c_str(), &si, &pi) != 0;
  };
  const auto untilSaving = [&](const PROCESS_INFORMATION& pi) {
    while (namesIn(dir_).size() < 2 && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) ::Sleep(0);
    return std::chrono::steady_clock::now();
  };
  // How long a save takes on this machine now, from its new file to the end
  // of the run: the kills are spread over that time, so that their number,
  // not the machine's speed, bounds the test.
  std::chrono::steady_clock::duration saving{};
  {
    writeState(old);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start(pi));
    const auto from = untilSaving(pi);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    saving = std::chrono::steady_clock::now() - from;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  // The first runs are killed before the save, a little later after their
  // start each; the others once their new file appeared, each a little later
  // than the one before, and the last ones after the save's usual end.
  constexpr int kBeforeTheSave = 5, kKills = 40;
  int killed = 0, whileSaving = 0, leftNew = 0;
  for (int step = 0; step < kKills; ++step) {
    SCOPED_TRACE(step);
    writeState(old);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start(pi));
    if (step < kBeforeTheSave) {
      ::Sleep(static_cast<DWORD>(10 * step));
    } else {
      const auto from = untilSaving(pi);
      const auto at = from + saving * (step - kBeforeTheSave) / (kKills - kBeforeTheSave - 4);
      while (std::chrono::steady_clock::now() < at && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        ::Sleep(0);
      }
    }
    const bool stopped = ::TerminateProcess(pi.hProcess, 99) != 0;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ASSERT_TRUE(fs::exists(statePath())) << "exit code " << code;
    const std::string now = readState();
    EXPECT_TRUE(now == old || now == written) << "the state file holds " << now.size() << " bytes";
    const std::vector<std::string> names = namesIn(dir_);
    if (stopped && code == 99) {
      ++killed;
      if (now == written) ++leftNew;
      if (names.size() > 1) ++whileSaving;  // its new file stayed
    }
    for (const std::string& name : names) {
      if (name != "state.json") fs::remove(dir_ / name);
    }
  }
  ::CloseHandle(nul);
  EXPECT_GT(whileSaving, 0) << "no run was killed while it saved";
  std::cout << killed << " runs killed, " << whileSaving << " of them while saving, " << leftNew
            << " after the rename\n";
}

#else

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

// strace brings the program a signal, or makes a call fail, at an exact call
// of the save: the n-th sync_file_range (the n-th block of the new file is
// written), its linkat (the new file is named), its rename, the n-th pwrite64
// or the ftruncate of an overwrite in place. The program's own calls are
// counted in a run without faults first.
class SaveMoments : public SaveFaults {
 protected:
  void SetUp() override {
    SaveFaults::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "binding a file over the state file needs root";
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace the program on this machine";
  }

  static bool straceWorks() {
    testing::RunResult r = testing::RunProcess(kStrace, {"strace", "-f", "-qq", "-o", "/dev/null", "/bin/true"}, {});
    return r.error.empty() && r.exitCode == 0;
  }

  // The program's environment under strace: LeakSanitizer cannot run under a tracer.
  static EnvChanges traced() { return BuildEnv({{"ASAN_OPTIONS", "detect_leaks=0"}}); }

  // A shell script that runs "$0" "$@" with its /proc/self/fd hidden and
  // without the right to link a file by its descriptor: a file without a name
  // could not be given one later.
  static constexpr const char* kUnnamable =
      R"(mount -t tmpfs none /proc/$$/fd && exec setpriv --bounding-set=-dac_read_search "$0" "$@")";

  // Runs the program on "state.json" under strace with its `rules`, the trace
  // going to `log`; with `hiddenFds`, through kUnnamable.
  testing::RunResult runTraced(const std::vector<std::string>& rules, const std::string& log,
                               bool hiddenFds = false) const {
    std::vector<std::string> args = {"strace", "-f", "-qq", "-o", log};
    args.insert(args.end(), rules.begin(), rules.end());
    if (hiddenFds) args.insert(args.end(), {"unshare", "--mount", "sh", "-c", kUnnamable});
    args.insert(args.end(), {testing::ProgramPath("ostrelle"), "state.json"});
    return testing::RunProcess(kStrace, args, traced(), folder().string());
  }

  // Runs the program on "state.json" with strace's `inject` rule; with
  // `hiddenFds`, through kUnnamable.
  testing::RunResult runInjecting(const std::string& inject, bool hiddenFds = false) const {
    return runTraced({"-e", "inject=" + inject}, "/dev/null", hiddenFds);
  }

  // How often a run on "state.json" that holds `old` calls each of `calls`.
  std::map<std::string, int> callsOf(const std::string& old, const std::vector<std::string>& calls) {
    WriteBytes(state(), old);
    std::string list;
    for (const std::string& c : calls) list += (list.empty() ? "" : ",") + c;
    const fs::path log = dir_ / "calls.txt";
    testing::RunResult r = runTraced({"-e", "trace=" + list, "-e", "signal=none"}, log.string());
    EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes << r.stderrBytes;
    std::map<std::string, int> counts;
    std::istringstream lines(ReadBytes(log));
    for (std::string line; std::getline(lines, line);) {
      for (const std::string& c : calls) {
        if (line.find(" " + c + "(") != std::string::npos) ++counts[c];
      }
    }
    fs::remove(log);
    return counts;
  }

  static constexpr const char* kStrace = "/usr/bin/strace";
};

// SIGKILL, SIGTERM, SIGINT and SIGHUP after the first, a middle and the last
// block of a large save, as the new file is named and at its rename: the state
// file holds its old bytes (its new ones once renamed), nothing is left beside
// it, the process ends by the signal, and the next run loads the file. A
// SIGKILL in the moment between naming the new file and renaming it (it comes
// before the call it is brought at) leaves the named file: no program can act
// on SIGKILL.
TEST_F(SaveMoments, ASignalAtAnyMomentOfTheSaveLeavesNothingBehind) {
  const std::string old = passingState(60000);
  const std::string written = writtenFor(old);
  const int blocks = callsOf(old, {"sync_file_range"})["sync_file_range"];
  ASSERT_GE(blocks, 4) << "the new text is written in blocks";
  struct Moment {
    std::string name;
    std::string call;  // the calls of strace's rule CALLS:signal=SIG:when=N
    int when;
    bool renamed;
  };
  const Moment moments[] = {
      {"the first block", "sync_file_range", 1, false},     {"a middle block", "sync_file_range", blocks / 2, false},
      {"the last block", "sync_file_range", blocks, false}, {"the naming", "linkat", 1, false},
      {"the rename", "rename,renameat,renameat2", 1, true},  // as each system calls it
  };
  const std::pair<std::string, int> signals[] = {
      {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  for (const auto& [sig, number] : signals) {
    for (const Moment& m : moments) {
      if (sig == "KILL" && m.call != "sync_file_range") continue;
      SCOPED_TRACE("SIG" + sig + " at " + m.name);
      WriteBytes(state(), old);
      testing::RunResult r = runInjecting(m.call + ":signal=" + sig + ":when=" + std::to_string(m.when));
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.exitCode, 128 + number) << r.stdoutBytes << r.stderrBytes;
      EXPECT_TRUE(ReadBytes(state()) == (m.renamed ? written : old));
      EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
    }
  }
  testing::RunResult next = run({"state.json"}, BuildEnv());
  EXPECT_EQ(next.exitCode, 0) << next.stdoutBytes;
}

// Where the new file cannot be given a name later (no O_TMPFILE, or no
// /proc), it is named from the start; a cancelling signal part way removes it.
TEST_F(SaveMoments, ACancelledSaveRemovesItsNamedNewFile) {
  const std::string old = passingState(60000);
  const std::string written = writtenFor(old);
  const int blocks = callsOf(old, {"sync_file_range"})["sync_file_range"];
  ASSERT_GE(blocks, 4);
  for (const char* sig : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(sig);
    WriteBytes(state(), old);
    testing::RunResult r =
        runInjecting("sync_file_range:signal=" + std::string(sig) + ":when=" + std::to_string(blocks / 2), true);
    ASSERT_EQ(r.error, "");
    EXPECT_GT(r.exitCode, 128) << r.stdoutBytes << r.stderrBytes;
    EXPECT_TRUE(ReadBytes(state()) == old);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
  }
  // The named new file is there while the text is written, and the save goes through.
  WriteBytes(state(), old);
  testing::RunResult r = runTraced({"-e", "trace=openat"}, (dir_ / "calls.txt").string(), true);
  EXPECT_EQ(r.exitCode, 0) << r.stdoutBytes << r.stderrBytes;
  EXPECT_NE(ReadBytes(dir_ / "calls.txt").find("state.json.ostrelle-save-"), std::string::npos);
  fs::remove(dir_ / "calls.txt");
  EXPECT_TRUE(ReadBytes(state()) == written);
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
}

// A cut of a large state file part way through the save does not reach what
// the program read, which is its own copy: its exit code and the written
// bytes are those of a run that nothing disturbed, and the cut reached the
// file the program had open. The program pauses after its second block (strace), so
// that the cut comes while it writes.
TEST_F(SaveMoments, AStateFileCutWhileItIsSavedIsWrittenFromWhatWasRead) {
  // Adapter entries that stand as the program writes them go to the new file
  // straight from its view of the state file's bytes, as the save goes on.
  std::string given = passingState(10);
  given.pop_back();
  given += R"(,"adapters":[)";
  for (int i = 0; i < 40000; ++i) {
    given += (i > 0 ? "," : "") + std::string(R"({"name":"adapter-)") + std::to_string(i) +
             R"(","settings":{"depth":3,"note":"long enough to make the file several blocks"}})";
  }
  given += "]}";
  const std::string old = writtenFor(given);
  ASSERT_GT(old.size(), std::size_t{3} << 20);
  const std::string written = writtenFor(old);
  WriteBytes(state(), old);
  const char* const script = R"sh(
exec 3<state.json
strace -f -qq -o /dev/null -e inject=sync_file_range:delay_enter=3000000:when=2 "$0" state.json >../run.log 2>&1 &
tracer=$!
# The program is paused once its new file has stopped growing.
prog=""
last=-1
for i in $(seq 1 600); do
  [ -z "$prog" ] && prog=$(pgrep -P $tracer)
  new=$(find /proc/$prog/fd -lname "*deleted*" 2>/dev/null | head -n 1)
  if [ -n "$prog" ] && [ -n "$new" ]; then
    size=$(stat -L -c %s "$new")
    [ "$size" -gt 0 ] && [ "$size" -eq "$last" ] && break
    last=$size
  fi
  sleep 0.05
done
dd status=none if=/dev/null of=state.json bs=1 seek=0
wait $tracer
echo "exit $?"
echo "cut to $(stat -L -c %s /proc/self/fd/3)"
)sh";
  testing::RunResult r = testing::RunProcess("/bin/sh", {"sh", "-c", script, testing::ProgramPath("ostrelle")},
                                             traced(), folder().string());
  ASSERT_EQ(r.error, "");
  const std::string log = ReadBytes(folder().parent_path() / "run.log");
  EXPECT_EQ(r.stdoutBytes, "exit 0\ncut to 0\n") << r.stderrBytes << log;
  EXPECT_TRUE(ReadBytes(state()) == written);
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
}

// A state file bound over itself is overwritten in place. A write that fails
// at the first, a middle or the last block, or a failed cut to the new length,
// puts the old bytes and length back; only when putting them back fails too
// does the file stay mixed, and the message says so. A cancelling signal part
// way waits until the file holds the new bytes.
TEST_F(SaveMoments, TheInPlaceSavePutsTheOldBytesBackWhenACallFails) {
  const std::string compact = passingState(60000);  // the written text is longer
  // The written text is shorter: blanks between two members.
  const std::string padded = compact.substr(0, compact.size() - 1) + std::string(std::size_t{9} << 20, ' ') + "}";
  const std::string fail = "write state.json: input/output error";
  struct Row {
    std::string name;
    const std::string& old;
    std::string inject;  // with "when=" appended: the count of pwrite64 calls, halved, or 1
    enum { kFirst, kMiddle, kLast, kOnce } when;
    std::string lastLine;  // empty: a signal, the run ends by it
    bool restored;         // else the new bytes are in place
  };
  const Row rows[] = {
      {"first write fails", compact, "pwrite64:error=EIO", Row::kFirst, fail, true},
      {"middle write fails", compact, "pwrite64:error=EIO", Row::kMiddle, fail, true},
      {"last write fails", compact, "pwrite64:error=EIO", Row::kLast, fail, true},
      {"middle write of a shorter text fails", padded, "pwrite64:error=EIO", Row::kMiddle, fail, true},
      {"the cut fails", padded, "ftruncate:error=EIO", Row::kOnce, "truncate state.json: input/output error", true},
      {"putting back fails too", compact, "pwrite64:error=EIO", Row::kMiddle,
       fail + "; the old content could not be put back: input/output error", false},
      {"SIGTERM part way", compact, "pwrite64:signal=TERM", Row::kMiddle, "", false},
  };
  const fs::path source = dir_ / "bound.json";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(state(), row.old);
    const std::string written = writtenFor(row.old);
    WriteBytes(source, row.old);
    ASSERT_EQ(::mount(source.c_str(), state().c_str(), nullptr, MS_BIND, nullptr), 0);
    const int writes = callsOf(row.old, {"pwrite64"})["pwrite64"];
    ASSERT_GE(writes, 4);
    WriteBytes(state(), row.old);
    const int when = row.when == Row::kFirst  ? 1
                     : row.when == Row::kLast ? writes
                     : row.when == Row::kOnce ? 1
                                              : writes / 2;
    std::string inject = row.inject + ":when=" + std::to_string(when);
    if (row.name == "putting back fails too") inject += "+";  // and every call after it
    testing::RunResult r = runInjecting(inject);
    ASSERT_EQ(r.error, "");
    if (row.lastLine.empty()) {
      EXPECT_EQ(r.exitCode, 128 + 15);
      EXPECT_TRUE(ReadBytes(state()) == written);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.stdoutBytes, kPassingLines + row.lastLine + "\n");
      if (row.restored) {
        EXPECT_TRUE(ReadBytes(state()) == row.old) << ReadBytes(state()).size() << " bytes, not " << row.old.size();
      }
    }
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"bound.json", "state.json"}));
    ASSERT_EQ(::umount(state().c_str()), 0);
  }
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

// Every call of the save that a signal may interrupt on a network or FUSE
// file system is made again when it fails with EINTR: each open, status,
// access, rename, reservation and cut that the program makes once it has
// begun with the state file fails once, in a run of its own, and the run
// goes on as if nothing had happened, on the path that replaces the file and
// on the one that writes it in place (the state file bound over itself).
TEST_F(SaveMoments, EveryInterruptedCallIsMadeAgain) {
  const std::string compact = passingState(2000);
  // The written text is shorter than this one, so that the file is cut in place.
  const std::string padded = compact.substr(0, compact.size() - 1) + std::string(std::size_t{1} << 20, ' ') + "}";
  // As each system calls them (an emulated program's calls are the emulator's).
  const std::vector<std::string> calls = {"openat",   "newfstatat", "faccessat2", "faccessat", "access", "rename",
                                          "renameat", "renameat2",  "fallocate",  "ftruncate", "linkat", "listxattr"};
  const fs::path source = dir_ / "bound.json";
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replaced whole");
    const std::string& old = inPlace ? padded : compact;
    const std::string written = writtenFor(old);
    if (inPlace) {
      WriteBytes(source, old);
      ASSERT_EQ(::mount(source.c_str(), state().c_str(), nullptr, MS_BIND, nullptr), 0);
    }
    // Which calls of each kind come once the program has opened the state
    // file: the n-th of its kind is failed by strace's when=n. A run under
    // kUnnamable also checks, through /proc, that it can name its new file.
    std::vector<std::pair<std::string, int>> interrupted;
    for (const bool hiddenFds : {false, true}) {
      WriteBytes(state(), old);
      std::string list;
      for (const std::string& c : calls) list += (list.empty() ? "" : ",") + c;
      const fs::path log = dir_ / "calls.txt";
      testing::RunResult r = runTraced({"-e", "trace=" + list, "-e", "signal=none"}, log.string(), hiddenFds);
      ASSERT_EQ(r.exitCode, 0) << r.stdoutBytes << r.stderrBytes;
      // strace counts each process's calls apart: a line begins with its process.
      std::map<std::string, std::map<std::string, int>> seenBy;
      std::string program;
      std::istringstream lines(ReadBytes(log));
      for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        for (const std::string& c : calls) {
          if (line.find(" " + c + "(") == std::string::npos) continue;
          const int n = ++seenBy[pid][c];
          if (program.empty() && line.find("\"state.json\"") != std::string::npos) program = pid;
          if (program == pid && (!hiddenFds || c.find("access") != std::string::npos)) interrupted.emplace_back(c, n);
        }
      }
      std::map<std::string, int>& seen = seenBy[program];
      fs::remove(log);
      if (!hiddenFds) {
        EXPECT_GT(seen["openat"], 0);
        EXPECT_GT(seen["newfstatat"], 0);
        if (inPlace) {
          EXPECT_GT(seen["fallocate"], 0);
        } else {
          EXPECT_GT(seen["rename"] + seen["renameat"] + seen["renameat2"], 0) << "a rename is among the save's calls";
        }
      }
      for (const auto& [call, n] : interrupted) {
        SCOPED_TRACE(call + " #" + std::to_string(n) + (hiddenFds ? ", /proc hidden" : ""));
        if (hiddenFds != (call.find("access") != std::string::npos)) continue;
        WriteBytes(state(), old);
        const fs::path injected = dir_ / "injected.txt";
        testing::RunResult once = runTraced({"-e", "inject=" + call + ":error=EINTR:when=" + std::to_string(n)},
                                            injected.string(), hiddenFds);
        ASSERT_EQ(once.error, "");
        EXPECT_NE(ReadBytes(injected).find("EINTR (Interrupted system call) (INJECTED)"), std::string::npos);
        fs::remove(injected);
        EXPECT_EQ(once.exitCode, 0) << once.stdoutBytes << once.stderrBytes;
        EXPECT_EQ(once.stdoutBytes, kPassingLines);
        EXPECT_TRUE(ReadBytes(state()) == written);
      }
      interrupted.clear();
    }
    if (inPlace) {
      ASSERT_EQ(::umount(state().c_str()), 0);
    }
    fs::remove(source);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
  }
}

// A SIGKILL while a save that was refused its rename (a state file bound over
// itself) reads its new file back, or reads the old bytes to keep them, or
// writes in place, leaves nothing beside the state file: the new file's name
// is gone before the first of these reads.
TEST_F(SaveMoments, AKillOnTheInPlacePathLeavesNothingBeside) {
  const std::string old = passingState(60000);
  const std::string written = writtenFor(old);
  const fs::path source = dir_ / "bound.json";
  WriteBytes(source, old);
  WriteBytes(state(), old);
  ASSERT_EQ(::mount(source.c_str(), state().c_str(), nullptr, MS_BIND, nullptr), 0);
  const int writes = callsOf(old, {"pwrite64"})["pwrite64"];
  ASSERT_GE(writes, 2);
  struct Moment {
    const char* name;
    std::string rule;
    bool keepsOld;  // else the kill comes part way through the overwrite, which it leaves mixed
  };
  const Moment moments[] = {
      {"reading the new file back", "pread64:signal=KILL:when=1", true},
      {"reading the old bytes", "pread64:signal=KILL:when=2", true},
      {"reserving the room", "fallocate:signal=KILL:when=1", true},
      {"the last write in place", "pwrite64:signal=KILL:when=" + std::to_string(writes), false},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    WriteBytes(state(), old);
    testing::RunResult r = runInjecting(m.rule);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.stdoutBytes << r.stderrBytes;
    if (m.keepsOld) {
      EXPECT_TRUE(ReadBytes(state()) == old);
    }
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"bound.json", "state.json"}));
  }
  ASSERT_EQ(::umount(state().c_str()), 0);
}

// A save carries every right the old file gives: its owner and group, its
// permission bits, its POSIX ACL and its extended attributes read back the
// same afterwards, and where one of them cannot be carried onto a new file
// (the program may not give a file away, or set an attribute), the file is
// written in place, keeping them all, rather than replaced.
TEST_F(SaveFaults, TheSavedFileKeepsEveryRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  for (const char* tool : {"/usr/bin/setfacl", "/usr/bin/getfacl", "/usr/bin/setfattr", "/usr/bin/getfattr"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Row {
    const char* name;
    const char* setUp;  // run as root in the folder, on the old file
    bool asUser;        // the program runs as user 1234, group 1234, in no other group
    bool inPlace;
  };
  const Row rows[] = {
      {"an ACL and a user attribute",
       "chmod 600 state.json && setfacl -m u:1234:rw,g::---,m::rw state.json && "
       "setfattr -n user.note -v kept state.json",
       false, false},
      {"a default ACL of the folder that the old file lacks", "setfacl -d -m u:1234:rwx,m::rwx .", false, false},
      {"the user's own file with an ACL", "chown 1234:1234 . state.json && setfacl -m u:4321:r state.json", true,
       false},
      {"an attribute the user may not set",
       "chown 1234:1234 . state.json && "
       "setfattr -n security.ostrelle -v kept state.json",
       true, true},
      {"a file of another owner", "chown 1234:1234 . && chmod 666 state.json", true, true},
      {"a group the user is not in", "chown 1234:1234 . && chown 1234:4321 state.json && chmod 660 state.json", true,
       true},
  };
  const std::string old = passingState(1000);
  const std::string written = writtenFor(old);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    WriteBytes(state(), old);
    const std::string script = std::string(row.setUp) + R"sh( || exit 99
rights() { stat -c '%U:%G %a' state.json; getfacl -cp state.json; getfattr -d -m - state.json; }
before=$(rights)
ino=$(stat -c %i state.json)
)sh" + (row.asUser ? "setpriv --reuid=1234 --regid=1234 --clear-groups " : "") +
                               R"sh("$0" "$@" >/dev/null
echo "exit $?"
[ "$(rights)" = "$before" ] && echo "same rights" || { echo "before:"; echo "$before"; echo "after:"; rights; }
[ "$(stat -c %i state.json)" = "$ino" ] && echo "in place" || echo "replaced"
)sh";
    testing::RunResult r = runThroughShell(script);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.stdoutBytes, std::string("exit 0\nsame rights\n") + (row.inPlace ? "in place\n" : "replaced\n"))
        << r.stderrBytes;
    EXPECT_TRUE(ReadBytes(state()) == written);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"state.json"});
  }
}

// A run stopped (SIGSTOP, as a cgroup freezer or `docker pause` stops it) at
// moments of a large load and save while another process cuts its state file
// keeps nobody waiting: the cut is done at once, and the run, continued after
// two seconds, ends by its own exit code, never by a signal.
TEST_F(SaveFaults, AStoppedRunKeepsNoWriterWaitingAndEndsByItsExitCode) {
  const std::string old = passingState(200000);
  WriteBytes(dir_ / "old.json", old);
  const char* const script = R"sh(
for pause in 0.02 0.1 0.3; do
  cp old.json state.json
  "$0" state.json >/dev/null 2>&1 &
  prog=$!
  sleep $pause
  kill -STOP $prog 2>/dev/null
  start=$(date +%s%N)
  timeout 5 truncate -s 0 state.json || echo "the cut waited for the stopped run"
  [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1000 ] || echo "the cut took a second or more"
  sleep 2
  kill -CONT $prog 2>/dev/null
  wait $prog
  rc=$?
  [ $rc -ge 128 ] && echo "stopped after $pause s: ended by signal $((rc - 128))"
done
echo done
)sh";
  testing::RunResult r =
      testing::RunProcess("/bin/sh", {"sh", "-c", script, testing::ProgramPath("ostrelle")}, BuildEnv(), dir_.string());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.stdoutBytes, "done\n") << r.stderrBytes;
}

// On a FUSE file system (bindfs over a folder, whose backing file another
// process rewrites and cuts while the program loads and saves it, with no
// lease to tell it), every run ends by its own exit code, never by a signal.
TEST_F(SaveFaults, AStateFileChangedUnderAFuseMountNeverEndsARunBySignal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse")) GTEST_SKIP() << "no bindfs or no FUSE here";
  const std::string old = passingState(200000);
  ASSERT_GT(old.size(), std::size_t{10} << 20);
  const std::string small = passingState(10);
  fs::create_directories(dir_ / "backing");
  fs::create_directories(dir_ / "fuse");
  WriteBytes(dir_ / "old.json", old);
  WriteBytes(dir_ / "small.json", small);
  const char* const script = R"sh(
bindfs -o direct_io backing fuse 2>/dev/null || bindfs backing fuse || exit 99
trap 'fusermount -u fuse 2>/dev/null || umount fuse' EXIT
signalled=0 runs=0
for i in $(seq 1 12); do
  cp old.json backing/state.json
  "$0" fuse/state.json >/dev/null 2>&1 &
  prog=$!
  # Rewrites and cuts of the backing file while the program runs.
  while kill -0 $prog 2>/dev/null; do
    cp small.json backing/state.json 2>/dev/null
    truncate -s $((i * 4096)) backing/state.json 2>/dev/null
    cat old.json > backing/state.json 2>/dev/null
  done
  wait $prog
  rc=$?
  runs=$((runs + 1))
  [ $rc -ge 128 ] && { signalled=$((signalled + 1)); echo "run $i ended by signal $((rc - 128))"; }
done
echo "$runs runs, $signalled ended by a signal"
)sh";
  testing::RunResult r =
      testing::RunProcess("/bin/sh", {"sh", "-c", script, testing::ProgramPath("ostrelle")}, BuildEnv(), dir_.string());
  ASSERT_EQ(r.error, "");
  if (r.exitCode == 99) GTEST_SKIP() << "this machine does not let a FUSE file system be mounted: " << r.stderrBytes;
  EXPECT_EQ(r.stdoutBytes, "12 runs, 0 ended by a signal\n") << r.stderrBytes;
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
