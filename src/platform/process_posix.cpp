// The process on POSIX systems: environment, command line, standard streams,
// the terminal, local time, set-up and exit.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) frac += 1'000'000'000, secs -= 1;
  std::time_t tt = static_cast<std::time_t>(secs);
  struct tm tm {};
  ::localtime_r(&tt, &tm);
  LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac, {}};
  if (tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    lt.zone = tm.tm_zone;
  } else {
    long off = tm.tm_gmtoff / 60;
    char buf[32];
    long mag = (off < 0 ? -off : off) % (100 * 60);
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", off < 0 ? '-' : '+', mag / 60, mag % 60);
    lt.zone = buf;
  }
  return lt;
}

void InitProcess() {
  // A reader that went away makes writes fail with EPIPE, which the logging
  // reports, instead of killing the process before it saves the state file.
  ::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG, which the save reports,
  // instead of killing the process part way through.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ostrelle::platform
