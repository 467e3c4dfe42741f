/*
 * Starts a program with a given file, argument vector, environment and directory, collects both
 * output streams and turns the way it ended into a RunResult. RunProcess has one body per
 * platform: the Windows one flattens the arguments with QuoteCommandLine and builds an environment
 * block, while the POSIX one hands pointer arrays to execve. In both, the parent closes its write
 * ends of the output pipes before it reads, since the streams end only when no writer is left, and
 * it waits for the child after reading. ProgramPath finds the programs by searching upward from
 * the running test's own directory.
 */
#include "support/process.h"

#include <filesystem>
#include <string_view>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// POSIX leaves this declaration to the program; RunProcess copies the parent's environment from
// it.
extern char** environ;
#endif

namespace ostrelle::testing {

namespace detail {

std::string QuoteCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) line += ' ';
    if (i == 0) {
      // Argument zero ends at the next blank or, when quoted, at the next quotation mark.
      bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
      // An empty argument zero becomes "", or the next argument would be taken for it.
      if (quote) line += '"';
      line += arg;
      if (quote) line += '"';
      continue;
    }
    // Backslashes are special only before a quotation mark, so an argument without one, such as
    // a\b, can go out bare.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    // Backslashes are held back and counted, because how many to write depends on the character
    // that ends the run.
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Doubling keeps the run literal and the odd one escapes the quotation mark: one backslash
        // before the mark becomes three.
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // The closing quotation mark comes next, so a run at the end is doubled; otherwise it would
    // escape that mark and the argument would run on.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace detail

namespace {

// u8string gives UTF-8 on every platform, where string() would use the native narrow encoding.
std::string pathText(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// The inverse of pathText: char8_t tells the path that the bytes are UTF-8, so names outside ASCII
// survive on Windows.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The first of DIR/file and DIR/src/file that exists, for DIR the directory of
// the running test program and each one above it; the first candidate when
// none exists.
std::filesystem::path builtProgram(const std::string& file) {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  // The call returns the length without the closing NUL, so this cuts the buffer down to the path
  // itself.
  buf.resize(::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
  std::filesystem::path self(buf);
#else
  std::error_code ec;
  // A failure sets ec instead of throwing and leaves self empty; the loop below is then skipped
  // and the result is an empty path.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  std::filesystem::path first;
  for (std::filesystem::path dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    for (const std::filesystem::path& candidate : {dir / pathOf(file), dir / "src" / pathOf(file)}) {
      if (first.empty()) first = candidate;
      std::error_code existsError;
      // With an error_code, a directory that cannot be examined counts as a miss and the search
      // goes on.
      if (std::filesystem::exists(candidate, existsError)) return candidate;
    }
    // The root is its own parent, so the test for an empty path alone would never end the loop.
    if (dir == dir.parent_path()) break;
  }
  return first;
}

#if defined(OSTRELLE_TEST_EMULATOR)
// The emulator's command line. A program of this build runs as
// EMULATOR... -0 ARG0 PROGRAM ARG1...: qemu-user's -0 gives the program its
// argument zero.
const char* const kEmulator[] = {OSTRELLE_TEST_EMULATOR};

// When `program` is a launcher of ProgramPath, the emulator's file and the
// arguments that start the program it stands for directly, with argument zero
// as `args` gives it; otherwise `program` and `args` as they are.
std::pair<std::string, std::vector<std::string>> throughEmulator(const std::string& program,
                                                                 const std::vector<std::string>& args) {
  // The directories are compared as text, without resolving links, so a launcher is recognised by
  // the spelling that ProgramPath gives it.
  const std::filesystem::path launcher = pathOf(program);
  if (launcher.parent_path() != pathOf(OSTRELLE_TEST_LAUNCHER_DIR)) return {program, args};
  const std::filesystem::path built = builtProgram(pathText(launcher.filename()));
  std::error_code existsError;
  if (!std::filesystem::exists(built, existsError)) return {program, args};
  std::vector<std::string> line(std::begin(kEmulator), std::end(kEmulator));
  line.push_back("-0");
  // With no arguments the program's path serves as argument zero, because -0 needs a value.
  line.push_back(args.empty() ? program : args.front());
  line.push_back(pathText(built));
  // Argument zero already stands after -0, so only the rest is copied: {"zero", "x"} ends up as -0
  // zero BUILT x.
  if (!args.empty()) line.insert(line.end(), args.begin() + 1, args.end());
  return {line.front(), line};
}
#endif

#ifdef _WIN32

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  // The first call measures and the second writes. Empty text has returned already, since a length
  // of zero is an error to this function.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring upper(std::wstring s) {
  if (!s.empty()) ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// The current environment block with `changes` applied, sorted by upper-cased
// name as Windows expects, double-NUL terminated.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  // The upper-cased key makes Path and PATH one variable, while the entry keeps the name's own
  // spelling.
  std::map<std::wstring, std::wstring> vars;  // upper-cased name -> "NAME=VALUE"
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings closed by an empty one; the +1 steps over each
    // NUL.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // Names may begin with '=' (the per-drive current directories).
      std::size_t eq = entry.find(L'=', 1);
      // For "=C:=C:\dir" the search from index 1 finds the second '=', so the name is "=C:".
      std::wstring name = entry.substr(0, eq);
      vars[upper(name)] = entry;
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    std::wstring wname = widen(name);
    if (value) {
      vars[upper(wname)] = wname + L"=" + widen(*value);
    } else {
      vars.erase(upper(wname));
    }
  }
  std::wstring out;
  for (const auto& [key, entry] : vars) {
    out += entry;
    out += L'\0';
  }
  // Each entry brings its own NUL, and the one below makes it double; an empty block has no entry,
  // so it needs this extra one.
  if (vars.empty()) out += L'\0';
  out += L'\0';
  return out;
}

// Has to be called before any other system call can replace the last error.
std::string systemError(const char* what) {
  return std::string(what) + " failed: error " + std::to_string(::GetLastError());
}

// Blocks until every write end of the pipe is closed, when ReadFile fails and the loop ends.
void drain(HANDLE h, std::string& out) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
}

#endif

}  // namespace

#ifdef _WIN32

RunResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& envChanges,
                     const std::string& workingDir) {
  RunResult result;
  // Makes both ends of each pipe inheritable, as the child needs for the write ends; the read ends
  // lose the flag again below.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) || !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    result.error = systemError("CreatePipe");
    for (HANDLE h : {outRead, outWrite, errRead, errWrite}) {
      if (h) ::CloseHandle(h);
    }
    return result;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nullIn = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullIn;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  std::wstring app = widen(program);
  std::wstring cmd = widen(detail::QuoteCommandLine(args));
  std::wstring env = environmentBlock(envChanges);
  std::wstring dir = widen(workingDir);
  // The file comes from app and argument zero from cmd, so the two may differ. CreateProcessW may
  // write into the command line, hence the mutable buffer, and handles must be inherited for the
  // redirected streams to reach the child.
  BOOL started = ::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                  env.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  if (!started) result.error = systemError("CreateProcessW");
  // Only the child may hold the write ends, so the reads end when it does.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (nullIn != INVALID_HANDLE_VALUE) ::CloseHandle(nullIn);
  if (started) {
    // Each thread fills a string of its own, and the join comes before result is used again, so no
    // lock is needed.
    std::thread errReader([&] { drain(errRead, result.stderrBytes); });
    drain(outRead, result.stdoutBytes);
    errReader.join();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) {
      // Codes above INT_MAX turn negative: 0xC0000005 is reported as -1073741819.
      result.exitCode = static_cast<int>(code);
    } else {
      result.error = systemError("GetExitCodeProcess");
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  return result;
}

#else

RunResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& envChanges,
                     const std::string& workingDir) {
  RunResult result;
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls are made.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::size_t eq = entry.find('=');
    // Keyed by name, so that a change replaces the inherited entry; an entry without '=' is kept
    // under its whole text.
    env[std::string(entry.substr(0, eq))] = std::string(entry);
  }
  for (const auto& [name, value] : envChanges) {
    if (value) {
      env[name] = name + "=" + *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<char*> envp;
  // The pointers lead into the strings of env, which must stay unchanged until the child has
  // called execve.
  for (auto& [name, entry] : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
#if defined(OSTRELLE_TEST_EMULATOR)
  auto [file, argStore] = throughEmulator(program, args);
#else
  const std::string& file = program;
  std::vector<std::string> argStore = args;
#endif
  std::vector<char*> argv;
  // execve takes pointers to mutable characters, so they point into argStore, a copy that outlives
  // argv.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2], execPipe[2];
  // Close-on-exec keeps the pipes' own descriptors out of the new program; the copies that dup2
  // makes on 1 and 2 do not carry the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(execPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The child reports a failed exec through execPipe, whose write end closes on exec.
    int nullFd = open("/dev/null", O_RDONLY);
    int failure = 0;
    if (nullFd < 0 || dup2(nullFd, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) {
      failure = errno;
    } else if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) {
      failure = errno;
    } else {
      // Returns only on failure, so the line after it always sees the reason in errno.
      execve(file.c_str(), argv.data(), envp.data());
      failure = errno;
    }
    ssize_t ignored = write(execPipe[1], &failure, sizeof failure);
    (void)ignored;
    // Unlike exit, this runs no exit handlers and flushes no stdio buffers that the child has
    // copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the reads below would never see the end of the stream, the
  // one on execPipe included.
  close(outPipe[1]);
  close(errPipe[1]);
  close(execPipe[1]);
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    close(outPipe[0]);
    close(errPipe[0]);
    close(execPipe[0]);
    return result;
  }

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.stdoutBytes, &result.stderrBytes};
  int remaining = 2;
  char buf[65536];
  while (remaining > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed writer may be reported as POLLHUP
      // alone, and read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --remaining;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }

  int execErrno = 0;
  // A successful exec has closed the write end and this reads 0 bytes; a full int means that the
  // child never became the program.
  ssize_t got = read(execPipe[0], &execErrno, sizeof execErrno);
  close(execPipe[0]);
  int status = 0;
  // Also run after a failed exec, so that no zombie process is left; a signal only repeats the
  // wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exitCode keeps its -1 here, so the child's 127 is not taken for the program's own code.
  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    result.error = "start " + program + ": " + std::strerror(execErrno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL, signal 9, gives 137, as a shell reports it.
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

#endif

std::string ProgramPath(const std::string& name) {
  std::string file = name;
#ifdef _WIN32
  // The size test comes first because size() - 4 would wrap around for a shorter name and compare
  // would throw.
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".exe") != 0) file += ".exe";
#endif
  std::filesystem::path built = builtProgram(file);
#if defined(OSTRELLE_TEST_EMULATOR)
  std::filesystem::path launcher = pathOf(OSTRELLE_TEST_LAUNCHER_DIR) / pathOf(file);
  std::error_code existsError;
  // Both must exist, since throughEmulator looks for the built program behind the launcher again.
  if (std::filesystem::exists(built, existsError) && std::filesystem::exists(launcher, existsError)) {
    return pathText(launcher);
  }
#endif
  return pathText(built);
}

}  // namespace ostrelle::testing
