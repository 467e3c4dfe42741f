// Running a program as a real child process for end-to-end tests: arguments,
// environment changes and working directory in, exit code and output bytes out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::testing {

struct RunResult {
  // The child's exit code; 128 + the signal number when a signal ended it (POSIX);
  // -1 when it could not be started (see error).
  int exitCode = -1;
  std::string stdoutBytes;
  std::string stderrBytes;
  // Empty when the child ran; otherwise why it could not be started.
  std::string error;
};

// Runs `program` (a path to an executable file, not searched for) with the
// argument vector `args`, whose element zero is argument zero as the child sees
// it and may differ from `program`. The child's environment is the current one
// with `envChanges` applied (a value sets the variable, nullopt removes it; names
// compared without regard to letter case on Windows). Standard input reads from
// the null device; standard output and standard error are read in full
// concurrently, so neither can fill up and block the child. `workingDir` empty
// means the current directory. Waits until the child has ended.
RunResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& envChanges,
                     const std::string& workingDir = "");

// The path of the built executable `name` (".exe" added on Windows when absent):
// the first of DIR/name and DIR/src/name that exists, for DIR the directory of the
// running test binary and then each directory above it; the first candidate when
// none exists.
// Where the tests run under an emulator (Linux on another processor), the
// path of that program's launcher instead (build/<preset>/emulated/name): a
// script that a shell can run, which starts the program under the emulator.
// RunProcess starts a launcher's program under the emulator directly, so that
// the program gets argument zero exactly as given.
std::string ProgramPath(const std::string& name);

namespace detail {

// The command line from which CommandLineToArgvW gives back exactly `args`:
// argument zero quoted when it holds a blank or a tab (its backslashes are
// literal there); every other argument quoted when empty or holding a blank, tab,
// line feed, vertical tab or quotation mark, with a quotation mark preceded by a
// backslash and the backslashes before a quotation mark or the closing quote doubled.
std::string QuoteCommandLine(const std::vector<std::string>& args);

}  // namespace detail

}  // namespace ostrelle::testing
