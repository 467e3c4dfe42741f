// How a broken-down local time shows in a test's failure message.
#pragma once

#include <ostream>

#include "platform/platform.h"

namespace ostrelle::platform {

inline void PrintTo(const LocalTime& t, std::ostream* os) {
  *os << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second << "."
      << t.nanosecond << " " << t.zone;
}

}  // namespace ostrelle::platform
