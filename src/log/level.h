// Log levels: small unsigned numbers, a lower number being more severe, and
// their names as written in JSON lines (lower case) and console lines (upper case).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ostrelle::log {

enum class Level : std::uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// The seven levels in the order 0 to 6.
inline constexpr std::array<Level, 7> AllLevels = {Level::kPanic, Level::kFatal, Level::kError, Level::kWarning,
                                                   Level::kInfo,  Level::kDebug, Level::kTrace};

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; "unknown"
// for a number outside 0 to 6.
std::string_view LevelName(Level level);

// The name in upper case: "PANIC" ... "TRACE", "UNKNOWN".
std::string_view LevelText(Level level);

}  // namespace ostrelle::log
