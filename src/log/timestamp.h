// The timestamp of console and JSON lines, "2024-03-05 14:07:09.0420 UTC",
// and the clock that stamps entries.
#pragma once

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace ostrelle::log {

// Local wall-clock time of `t`: year-month-day hour:minute:second, exactly four
// digits of the fraction (cut off, not rounded), a blank and the zone
// abbreviation (or its offset, such as +0530).
std::string FormatTimestamp(std::chrono::system_clock::time_point t);

namespace detail {

// The same layout for an already broken-down local time.
std::string formatLocalTime(const platform::LocalTime& lt);

// Test seams: the clock that stamps entries and the conversion to local time.
using NowFn = std::chrono::system_clock::time_point (*)();
using LocalTimeFn = platform::LocalTime (*)(std::chrono::system_clock::time_point);
extern NowFn now;
extern LocalTimeFn toLocalTime;

}  // namespace detail
}  // namespace ostrelle::log
