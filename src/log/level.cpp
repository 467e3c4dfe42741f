/*
 * Maps level numbers to their lower-case and upper-case names, with a fallback for numbers outside
 * the tables.
 */
#include "log/level.h"

namespace ostrelle::log {
namespace {

// Both tables are indexed by level number, so their order must match the enumerators of Level.
constexpr std::array<std::string_view, 7> kNames = {"panic", "fatal", "error", "warning", "info", "debug", "trace"};
constexpr std::array<std::string_view, 7> kTexts = {"PANIC", "FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};

}  // namespace

std::string_view LevelName(Level level) {
  auto n = static_cast<std::uint32_t>(level);
  return n < kNames.size() ? kNames[n] : "unknown";
}

std::string_view LevelText(Level level) {
  auto n = static_cast<std::uint32_t>(level);
  return n < kTexts.size() ? kTexts[n] : "UNKNOWN";
}

}  // namespace ostrelle::log
