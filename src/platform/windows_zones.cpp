/*
 * Finds a zone's abbreviation by binary search for the zone's first row, then a scan of its rows
 * by offset.
 */
#include "platform/windows_zones.h"

#include <algorithm>

namespace ostrelle::platform::detail {

std::string_view WindowsZoneAbbreviation(std::string_view windowsZone, int offsetMinutes) {
  const ZoneAbbreviationRow* first = kWindowsZoneAbbreviations;
  const ZoneAbbreviationRow* last = first + kWindowsZoneAbbreviationsSize;
  auto byZone = [](const ZoneAbbreviationRow& row, std::string_view zone) { return row.windowsZone < zone; };
  // The sort keeps a zone's rows adjacent, so the scan ends at the first other name.
  for (const ZoneAbbreviationRow* row = std::lower_bound(first, last, windowsZone, byZone);
       row != last && row->windowsZone == windowsZone; ++row) {
    if (row->offsetMinutes == offsetMinutes) return row->abbreviation;
  }
  return {};
}

}  // namespace ostrelle::platform::detail
