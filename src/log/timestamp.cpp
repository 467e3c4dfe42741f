/*
 * Turns a time point into text in two steps: conversion through the replaceable toLocalTime
 * pointer, then layout by formatLocalTime.
 */
#include "log/timestamp.h"

#include <cstdio>

namespace ostrelle::log {
namespace detail {

NowFn now = [] { return std::chrono::system_clock::now(); };
LocalTimeFn toLocalTime = [](std::chrono::system_clock::time_point t) { return platform::ToLocalTime(t); };

std::string formatLocalTime(const platform::LocalTime& lt) {
  char buf[96];
  // Four digits of the fraction: ten-thousandths of a second, cut off.
  long long frac = static_cast<long long>(lt.nanosecond / 100000);
  // 42,000,000 ns gives frac 420, which the zero padding prints as "0420".
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04lld ", lt.year, lt.month, lt.day, lt.hour,
                        lt.minute, lt.second, frac);
  std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Appended outside buf, so the zone's length cannot cut the text short.
  out += lt.zone;
  return out;
}

}  // namespace detail

std::string FormatTimestamp(std::chrono::system_clock::time_point t) {
  return detail::formatLocalTime(detail::toLocalTime(t));
}

}  // namespace ostrelle::log
