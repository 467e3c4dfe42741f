// The console line: "TIMESTAMP [logger] [extra]... LEVEL: message", with the
// level text optionally coloured.
#pragma once

#include <string>

#include "log/formatter.h"
#include "log/level.h"
#include "log/value.h"

namespace ostrelle::log {

class ConsoleFormatter : public Formatter {
 public:
  ConsoleFormatter() = default;
  explicit ConsoleFormatter(bool color) : Color(color) {}

  // "%s [%s]%s %s: %s" with the timestamp, the field `logger` as text
  // ("unknown" without one), the extras text, the level text and the message;
  // a line feed is appended unless the line already ends with one. Never fails.
  Result<std::string> Format(const Entry& entry) const override;

  bool Color = false;  // whether the level text of levels 0 to 3 is coloured
};

// The level in upper case; with `color`, levels 0-2 wrapped in ESC[31m ... ESC[0m
// (red) and level 3 in ESC[33m ... ESC[0m (yellow). Levels 4-6 are never coloured.
std::string colorfulLevel(bool color, Level level);

// The items of the field `extras` as " [a] [b]", or "" without items. A text is
// split at every comma (items not trimmed, "" giving one empty item), a list of
// texts gives its elements, a list of values gives its text elements; any other
// value, or no such field, gives no items.
std::string getExtraLoggerNamesInfo(const Fields& fields);

}  // namespace ostrelle::log
