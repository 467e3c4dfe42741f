/*
 * Builds one console line from an entry, taking the logger name and the extra names out of its
 * fields. The helpers return finished pieces, each with its own brackets or colour escapes, and
 * Format joins them with the timestamp and the message.
 */
#include "log/console_formatter.h"

#include <vector>

#include "log/sprint.h"
#include "log/timestamp.h"

namespace ostrelle::log {

std::string colorfulLevel(bool color, Level level) {
  std::string name(LevelText(level));
  if (!color) return name;
  switch (level) {
    case Level::kPanic:
    case Level::kFatal:
    case Level::kError: return "\x1b[31m" + name + "\x1b[0m";
    case Level::kWarning: return "\x1b[33m" + name + "\x1b[0m";
    default: return name;
  }
}

std::string getExtraLoggerNamesInfo(const Fields& fields) {
  auto it = fields.find("extras");
  if (it == fields.end()) return "";
  const Value& v = it->second;
  std::vector<std::string> items;
  switch (v.kind()) {
    case Value::Kind::kText: {
      std::string_view s = v.Text();
      for (;;) {
        std::size_t comma = s.find(',');
        // With no comma left, substr(0, npos) takes the whole rest, so the last item is added
        // before the loop ends. "a,,b" gives "a", "" and "b".
        items.emplace_back(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
      }
      break;
    }
    case Value::Kind::kTexts: items = v.Texts(); break;
    case Value::Kind::kList:
      for (const Value& e : v.List()) {
        if (e.IsText()) items.push_back(e.Text());
      }
      break;
    default: break;
  }
  // Returns before the opening bracket is written, so a line without extras has no empty "[]".
  if (items.empty()) return "";
  std::string out = " [";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator closes one bracket and opens the next: items "a" and "b" give " [a] [b]".
    if (i > 0) out += "] [";
    out += items[i];
  }
  out += ']';
  return out;
}

Result<std::string> ConsoleFormatter::Format(const Entry& entry) const {
  std::string name = "unknown";
  if (auto it = entry.fields.find("logger"); it != entry.fields.end()) name = Sprint({it->second});
  std::string line =
      Sprintf("%s [%s]%s %s: %s", {FormatTimestamp(entry.time), name, getExtraLoggerNamesInfo(entry.fields),
                                   colorfulLevel(Color, entry.level), entry.message});
  // back() needs a non-empty line, which the fixed characters of the format guarantee.
  if (line.back() != '\n') line += '\n';
  return line;
}

}  // namespace ostrelle::log
