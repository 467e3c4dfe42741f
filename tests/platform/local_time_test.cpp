// Tests of local time and its zone abbreviation: the Windows zone table against
// what the C library says for the same IANA zones (Linux), and the Windows local
// time under a TZ that the C runtime would misread (wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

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
