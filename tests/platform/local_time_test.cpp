// Tests of local time and its zone abbreviation: the Windows zone table against
// what the C library says for the same IANA zones (Linux), local time where TZ
// names a zone that cannot be loaded (POSIX), and the Windows local time under
// a TZ that the C runtime would misread (wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "local_time_print.h"
#include "platform/platform.h"
#include "platform/windows_zones.h"

namespace ostrelle::platform {
namespace {

using namespace std::chrono;

TEST(WindowsZoneTest, AbbreviationFollowsTheOffset) {
  const struct {
    const char* zone;
    int offset;
    const char* want;
  } cases[] = {
      {"W. Europe Standard Time", 60, "CET"},
      {"W. Europe Standard Time", 120, "CEST"},
      {"India Standard Time", 330, "IST"},
      {"GMT Standard Time", 60, "BST"},
      {"UTC", 0, "UTC"},
      {"Arabian Standard Time", 240, "+04"},      // numeric in the tz database too
      {"Lord Howe Standard Time", 630, "+1030"},  // daylight saving of half an hour
      {"W. Europe Standard Time", 330, ""},       // no abbreviation at this offset
      {"Nowhere Standard Time", 0, ""},
      {"w. europe standard time", 60, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.offset));
    EXPECT_EQ(detail::WindowsZoneAbbreviation(c.zone, c.offset), c.want);
  }
}

#ifndef _WIN32
// For every Windows zone of the table, on the 15th of each month of a year, the
// abbreviation at the offset that the C library gives for its IANA zone is the
// one the C library gives (TZ=Europe/Berlin date +%Z).
TEST(WindowsZoneTest, AbbreviationsAreThoseOfTheIanaZoneInTheCLibrary) {
  const char* old = std::getenv("TZ");
  const std::string oldTz = old != nullptr ? old : "";
  const detail::ZoneAbbreviationRow* rows = detail::kWindowsZoneAbbreviations;
  for (std::size_t i = 0; i < detail::kWindowsZoneAbbreviationsSize; ++i) {
    if (i > 0 && rows[i].windowsZone == rows[i - 1].windowsZone) continue;
    const std::string iana(rows[i].ianaZone);
    ::setenv("TZ", iana.c_str(), 1);
    ::tzset();
    for (unsigned month = 1; month <= 12; ++month) {
      std::time_t at = system_clock::to_time_t(sys_days{year{2030} / month / 15} + hours(12));
      struct tm tm {};
      ASSERT_NE(::localtime_r(&at, &tm), nullptr);
      SCOPED_TRACE(std::string(rows[i].windowsZone) + " " + iana + " month " + std::to_string(month));
      ASSERT_EQ(tm.tm_gmtoff % 60, 0);
      EXPECT_EQ(detail::WindowsZoneAbbreviation(rows[i].windowsZone, static_cast<int>(tm.tm_gmtoff / 60)), tm.tm_zone);
    }
  }
  if (old != nullptr) {
    ::setenv("TZ", oldTz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

#ifndef _WIN32
// TZ and TZDIR set for a test, and put back as they were at its end.
class ZoneEnvironment {
 public:
  ZoneEnvironment() : tz_(get("TZ")), tzdir_(get("TZDIR")) {}
  ~ZoneEnvironment() {
    put("TZ", tz_);
    put("TZDIR", tzdir_);
    ::tzset();
  }
  void Set(const std::string& tz, const std::string& tzdir) {
    ::setenv("TZ", tz.c_str(), 1);
    ::setenv("TZDIR", tzdir.c_str(), 1);
    ::tzset();
  }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> tz_, tzdir_;
};

// Where TZ names a zone whose file cannot be loaded (a root without zone
// files: TZDIR an empty folder), the time is UTC and labelled UTC, not the
// zone's name over UTC time; a POSIX zone string with an offset needs no
// file and keeps its rules, and a zone file that loads its own.
TEST(PosixLocalTimeTest, AZoneThatCannotBeLoadedIsUtcLabelledUtc) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("ostrelle-zones-" + std::to_string(::getpid()));
  const fs::path empty = root / "empty", bogus = root / "bogus";
  fs::create_directories(empty);
  fs::create_directories(bogus / "Europe");
  std::ofstream(bogus / "Europe" / "Berlin") << "not a zone file\n";
  const std::string zoneinfo = "/usr/share/zoneinfo";
  const bool zoneFiles = fs::exists(zoneinfo + "/Europe/Berlin") && fs::exists(zoneinfo + "/Asia/Kolkata");

  const sys_seconds winter = sys_days{2030y / 1 / 15} + 12h, summer = sys_days{2030y / 7 / 15} + 12h;
  const LocalTime utcWinter{2030, 1, 15, 12, 0, 0, 0, "UTC"}, utcSummer{2030, 7, 15, 12, 0, 0, 0, "UTC"};
  const LocalTime berlinWinter{2030, 1, 15, 13, 0, 0, 0, "CET"}, berlinSummer{2030, 7, 15, 14, 0, 0, 0, "CEST"};
  const struct {
    std::string tz;
    std::string tzdir;
    bool needsZoneFiles;
    LocalTime winter, summer;
  } cases[] = {
      // No zone files: a zone's name gives UTC, labelled UTC.
      {"CET", empty.string(), false, utcWinter, utcSummer},
      {"Europe/Berlin", empty.string(), false, utcWinter, utcSummer},
      {":Europe/Berlin", empty.string(), false, utcWinter, utcSummer},
      {"GMT", empty.string(), false, utcWinter, utcSummer},
      {"Eu", empty.string(), false, utcWinter, utcSummer},
      {"", empty.string(), false, utcWinter, utcSummer},  // "Universal"
      {"/nonexistent/Europe/Berlin", empty.string(), false, utcWinter, utcSummer},
      // A file that is not a zone file, and a folder, do not load either.
      {"Europe/Berlin", bogus.string(), false, utcWinter, utcSummer},
      {"Europe", bogus.string(), false, utcWinter, utcSummer},
      // POSIX zone strings with an offset need no file.
      {"EST5EDT", empty.string(), false, {2030, 1, 15, 7, 0, 0, 0, "EST"}, {2030, 7, 15, 8, 0, 0, 0, "EDT"}},
      {"<+03>-3", empty.string(), false, {2030, 1, 15, 15, 0, 0, 0, "+03"}, {2030, 7, 15, 15, 0, 0, 0, "+03"}},
      {":<+03>-3", empty.string(), false, {2030, 1, 15, 15, 0, 0, 0, "+03"}, {2030, 7, 15, 15, 0, 0, 0, "+03"}},
      {"<-0330>3:30", empty.string(), false, {2030, 1, 15, 8, 30, 0, 0, "-0330"}, {2030, 7, 15, 8, 30, 0, 0, "-0330"}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", empty.string(), false, berlinWinter, berlinSummer},
      {"UTC0", empty.string(), false, utcWinter, utcSummer},
      // Zone files that load.
      {"Europe/Berlin", zoneinfo, true, berlinWinter, berlinSummer},
      {":Europe/Berlin", zoneinfo, true, berlinWinter, berlinSummer},
      {"CET", zoneinfo, true, berlinWinter, berlinSummer},
      {"Europe/Berlin", "", true, berlinWinter, berlinSummer},  // an empty TZDIR: the default folder
      {zoneinfo + "/Asia/Kolkata",
       empty.string(),
       true,
       {2030, 1, 15, 17, 30, 0, 0, "IST"},
       {2030, 7, 15, 17, 30, 0, 0, "IST"}},  // an absolute path, whatever TZDIR says
  };
  {
    ZoneEnvironment env;
    for (const auto& c : cases) {
      SCOPED_TRACE("TZ=" + c.tz + " TZDIR=" + c.tzdir);
      if (c.needsZoneFiles && !zoneFiles) continue;
      env.Set(c.tz, c.tzdir);
      EXPECT_EQ(ToLocalTime(system_clock::time_point(winter)), c.winter);
      EXPECT_EQ(ToLocalTime(system_clock::time_point(summer)), c.summer);
    }
  }
  fs::remove_all(root);
}
#endif

#ifdef _WIN32
// Run with TZ=Europe/Berlin in the environment (see CMakeLists.txt): wine then
// gives the process a central European Windows zone, while the C runtime would
// read TZ as a zone "Eur" at UTC. The time is that of the Windows zone, with
// its abbreviation, in winter and in summer.
TEST(WindowsLocalTimeTest, ClockAndZoneComeFromTheWindowsZoneWhateverTzSays) {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::string(tz) != "Europe/Berlin") GTEST_SKIP() << "needs TZ=Europe/Berlin";
  _tzset();
  const struct {
    sys_seconds at;
    LocalTime want;
  } cases[] = {
      {sys_days{2030y / 1 / 15} + 23h + 30min + 5s, {2030, 1, 16, 0, 30, 5, 0, "CET"}},
      {sys_days{2030y / 7 / 15} + 12h, {2030, 7, 15, 14, 0, 0, 0, "CEST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.zone);
    LocalTime lt = ToLocalTime(system_clock::time_point(c.at));
    EXPECT_EQ(lt, c.want);
  }
}
#endif

}  // namespace
}  // namespace ostrelle::platform
