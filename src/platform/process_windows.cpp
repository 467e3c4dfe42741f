// The process on Windows: environment, command line, standard streams, the
// console, local time, set-up and exit; wide API calls with UTF-8 conversion
// at the edges.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/handles_windows.h"
#include "platform/platform.h"
#include "platform/time_split.h"
#include "platform/windows_zones.h"

namespace ostrelle::platform {

using detail::narrow;
using detail::systemMessage;
using detail::widen;

namespace {

Error writeHandle(HANDLE h, std::string_view bytes) {
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    // A console takes UTF-16: UTF-8 bytes written raw would show in the code page.
    std::wstring w = widen(bytes);
    const wchar_t* p = w.data();
    std::size_t left = w.size();
    while (left > 0) {
      DWORD done = 0;
      if (!::WriteConsoleW(h, p, static_cast<DWORD>(left), &done, nullptr)) {
        return Error::New(systemMessage(::GetLastError()));
      }
      p += done;
      left -= done;
    }
    return {};
  }
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &done, nullptr)) return Error::New(systemMessage(::GetLastError()));
    bytes.remove_prefix(done);
  }
  return {};
}

}  // namespace

std::string Getenv(const std::string& name) {
  std::wstring wname = widen(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  return narrow(value.data(), n);
}

std::vector<std::string> Args(int, char**) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
  ::LocalFree(argv);
  return args;
}

Error WriteStdout(std::string_view bytes) { return writeHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
Error WriteStderr(std::string_view bytes) { return writeHandle(::GetStdHandle(STD_ERROR_HANDLE), bytes); }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void EnableTerminalColours() {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11'644'473'600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;

// The offset east of UTC, in minutes, that Windows zone `tz` has at `secs`
// seconds after 1970 (by its rules for that year); 0 where Windows cannot tell.
long zoneOffsetAt(const DYNAMIC_TIME_ZONE_INFORMATION& tz, std::int64_t secs) {
  if (secs < -kFileTimeEpochSeconds) return 0;
  std::uint64_t ticks = static_cast<std::uint64_t>(secs + kFileTimeEpochSeconds) * kFileTimeTicksPerSecond;
  FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME localFile{};
  if (!::FileTimeToSystemTime(&utcFile, &utc)) return 0;
  // The zone's rules for the year (what SystemTimeToTzSpecificLocalTimeEx
  // does, which wine lacks). The call takes a non-const pointer but only reads.
  TIME_ZONE_INFORMATION rules{};
  if (!::GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&tz), &rules) ||
      !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) || !::SystemTimeToFileTime(&local, &localFile)) {
    return 0;
  }
  std::uint64_t localTicks = (static_cast<std::uint64_t>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
  return static_cast<long>((static_cast<std::int64_t>(localTicks) - static_cast<std::int64_t>(ticks)) /
                           (60 * kFileTimeTicksPerSecond));
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto [secs, frac] = detail::SplitAt(t);
  // The clock and the zone both come from the system's Windows zone, whatever
  // TZ says: the C runtime's localtime reads TZ in a way of its own.
  DYNAMIC_TIME_ZONE_INFORMATION tz{};
  DWORD which = ::GetDynamicTimeZoneInformation(&tz);
  long off = which == TIME_ZONE_ID_INVALID ? 0 : zoneOffsetAt(tz, secs);  // minutes east of UTC
  sys_seconds local{seconds(secs + std::int64_t{off} * 60)};
  sys_days day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<seconds> hms{local - day};
  LocalTime lt{};
  lt.year = static_cast<int>(ymd.year());
  lt.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  lt.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  lt.hour = static_cast<int>(hms.hours().count());
  lt.minute = static_cast<int>(hms.minutes().count());
  lt.second = static_cast<int>(hms.seconds().count());
  lt.nanosecond = frac;
  // Windows zones have long names and no abbreviations: the abbreviation is
  // that of the IANA zone the Windows zone stands for, at this offset.
  std::string key = narrow(tz.TimeZoneKeyName, wcsnlen(tz.TimeZoneKeyName, std::size(tz.TimeZoneKeyName)));
  std::string_view abbreviation = detail::WindowsZoneAbbreviation(key, static_cast<int>(off));
  if (!abbreviation.empty()) {
    lt.zone = abbreviation;
  } else if (off == 0 && (which == TIME_ZONE_ID_UNKNOWN || wcsstr(tz.StandardName, L"UTC") != nullptr ||
                          wcsstr(tz.StandardName, L"Coordinated Universal") != nullptr)) {
    lt.zone = "UTC";
  } else {
    char buf[32];
    long mag = (off < 0 ? -off : off) % (100 * 60);
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", off < 0 ? '-' : '+', mag / 60, mag % 60);
    lt.zone = buf;
  }
  return lt;
}

void InitProcess() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace ostrelle::platform
