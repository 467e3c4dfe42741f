// The process on POSIX systems: environment, command line, standard streams,
// the terminal, set-up and exit (local time: local_time_posix.cpp).
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/descriptors_posix.h"
#include "platform/platform.h"

namespace ostrelle::platform {

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::vector<std::string> Args(int argc, char** argv) { return {argv, argv + argc}; }

Error WriteStdout(std::string_view bytes) { return detail::writeAll(1, bytes); }
Error WriteStderr(std::string_view bytes) { return detail::writeAll(2, bytes); }

bool StdoutIsTerminal() { return ::isatty(1) == 1; }

void EnableTerminalColours() {}

void InitProcess() {
  // A reader that went away makes writes fail with EPIPE, which the logging
  // reports, instead of killing the process before it saves the state file.
  ::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG, which the save reports,
  // instead of killing the process part way through.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ostrelle::platform
