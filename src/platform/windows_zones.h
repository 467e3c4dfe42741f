// The zone abbreviations of Windows local time: for each Windows time zone,
// the abbreviations, with their offsets, of the IANA zone that it stands for
// (a table generated from CLDR's zone map and the tz database).
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrelle::platform::detail {

struct ZoneAbbreviationRow {
  std::string_view windowsZone;   // the zone's key name, e.g. "W. Europe Standard Time"
  std::string_view ianaZone;      // the IANA zone it stands for, e.g. "Europe/Berlin"
  int offsetMinutes;              // east of UTC
  std::string_view abbreviation;  // "CET"; numeric where the IANA zone has no letters ("+04")
};

// Sorted by windowsZone (byte order), then by offsetMinutes; one row per offset.
extern const ZoneAbbreviationRow kWindowsZoneAbbreviations[];
extern const std::size_t kWindowsZoneAbbreviationsSize;

// The abbreviation that Windows zone `windowsZone` has at `offsetMinutes` east
// of UTC: "CET" at 60 and "CEST" at 120 for "W. Europe Standard Time". Empty
// when the table does not know the zone or none of its abbreviations has that
// offset.
std::string_view WindowsZoneAbbreviation(std::string_view windowsZone, int offsetMinutes);

}  // namespace ostrelle::platform::detail
