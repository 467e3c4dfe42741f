// A moment of the system clock as the whole seconds since 1970 and the
// nanoseconds after them, as both systems' local time takes it apart.
#pragma once

#include <chrono>
#include <cstdint>

namespace ostrelle::platform::detail {

struct SplitTime {
  std::int64_t seconds;      // since 1970-01-01 00:00:00 UTC, rounded down
  std::int64_t nanoseconds;  // 0 to 999999999, also before 1970
};

inline SplitTime SplitAt(std::chrono::system_clock::time_point t) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  SplitTime split{ns / 1'000'000'000, ns % 1'000'000'000};
  if (split.nanoseconds < 0) split.nanoseconds += 1'000'000'000, split.seconds -= 1;
  return split;
}

}  // namespace ostrelle::platform::detail
