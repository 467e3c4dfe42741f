// Local time on POSIX systems: the C library's, except where TZ names a zone
// whose file cannot be loaded.
//
// glibc reads TZ as the name of a zone file first (a leading ':' taken off;
// a relative name under $TZDIR, or /usr/share/zoneinfo where TZDIR is unset
// or empty; an empty TZ as "Universal"), and when no such file loads, as a
// POSIX zone string ("EST5EDT", "<+03>-3", "CET-1CEST,M3.5.0,M10.5.0/3").
// A name that is neither, such as "CET" or "Europe/Berlin" on a system
// without zone files (scratch, busybox, Alpine without tzdata), it takes as
// a zone at offset 0 named by its leading letters: UTC time labelled "CET"
// or "Europe", wrong by the zone's offset with nothing to show it. Such a
// time is labelled "UTC" here. An unset TZ (the system's /etc/localtime, or
// UTC named "UTC" where there is none) is the C library's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/time_split.h"

namespace ostrelle::platform {
namespace {

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether glibc reads `s` as a POSIX zone string with an offset: a name of
// at least three letters, or of at least three letters, digits, '+' and '-'
// in angle brackets, then an offset (an optional sign and a digit first).
bool hasPosixOffset(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '<') {
    i = 1;
    while (i < s.size() && (asciiLetter(s[i]) || asciiDigit(s[i]) || s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || s[i] != '>' || i - 1 < 3) return false;
    ++i;
  } else {
    while (i < s.size() && asciiLetter(s[i])) ++i;
    if (i < 3) return false;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  return i < s.size() && asciiDigit(s[i]);
}

// Whether the zone file glibc looks for under the name `name` loads: it opens
// and starts as a zone file does ("TZif").
bool zoneFileLoads(const std::string& name) {
  std::string path = name;
  if (name[0] != '/') {
    const char* dir = std::getenv("TZDIR");
    path = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4];
  const ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof magic) && std::memcmp(magic, "TZif", sizeof magic) == 0;
}

// Whether the C library's local time under TZ = `tz` (null: unset) is UTC
// under the name of a zone it could not load.
bool falseZone(const char* tz) {
  if (tz == nullptr) return false;
  std::string name = tz;
  if (name.empty()) {
    name = "Universal";
  } else if (name[0] == ':') {
    name.erase(0, 1);
  }
  if (name.empty() || name == "/etc/localtime") return false;  // UTC named "UTC" where it does not load
  return !zoneFileLoads(name) && !hasPosixOffset(name);
}

// falseZone for the TZ and TZDIR of the moment, looked up again only when
// either has changed: a log line costs no look for a file.
bool timesAreUtc() {
  static std::mutex mutex;
  static std::optional<std::string> lastTz, lastDir;
  static bool known = false;
  static bool utc = false;
  auto value = [](const char* v) { return v != nullptr ? std::optional<std::string>(v) : std::nullopt; };
  const std::optional<std::string> tz = value(std::getenv("TZ"));
  const std::optional<std::string> dir = value(std::getenv("TZDIR"));
  std::lock_guard<std::mutex> lock(mutex);
  if (!known || tz != lastTz || dir != lastDir) {
    utc = falseZone(tz ? tz->c_str() : nullptr);
    lastTz = tz;
    lastDir = dir;
    known = true;
  }
  return utc;
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  const auto [secs, frac] = detail::SplitAt(t);
  std::time_t tt = static_cast<std::time_t>(secs);
  struct tm tm {};
  const bool utc = timesAreUtc();
  if (utc) {
    ::gmtime_r(&tt, &tm);
  } else {
    ::localtime_r(&tt, &tm);
  }
  LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac, {}};
  if (utc) {
    lt.zone = "UTC";
  } else if (tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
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

}  // namespace ostrelle::platform
