/*
 * Implements a hook that formats entries and writes them to its own writer, plus the factory that
 * sets it up for standard output. A logger reads Levels when the hook is added and from then on
 * calls Fire for entries at those levels.
 */
#include "log/console_writer.h"

#include <mutex>

#include "log/console_formatter.h"
#include "log/json_formatter.h"
#include "log/streams.h"
#include "platform/platform.h"

namespace ostrelle::log {

namespace detail {

void enableColoursOnce() {
  static std::once_flag once;
  // The flag is shared by every caller, so the default logger and any number of console writers
  // switch colours on once between them.
  std::call_once(once, [] { platform::EnableTerminalColours(); });
}

}  // namespace detail

commonWriter::commonWriter(Level threshold, std::shared_ptr<const Formatter> f, std::shared_ptr<Writer> out)
    : level(threshold), formatter(std::move(f)), w(std::move(out)) {}

std::vector<Level> commonWriter::Levels() const {
  std::vector<Level> out;
  for (Level l : AllLevels) {
    // Lower numbers are more severe: a threshold of kInfo (4) gives levels 0 to 4.
    if (l <= level) out.push_back(l);
  }
  return out;
}

ostrelle::Error commonWriter::Fire(const Entry& entry) {
  Result<std::string> bytes = formatter->Format(entry);
  if (!bytes.ok()) return bytes.error();
  return w->Write(*bytes).error;
}

std::shared_ptr<commonWriter> NewConsoleWriter(Level level, bool json) {
  bool color = platform::StdoutIsTerminal();
  auto writer = std::make_shared<commonWriter>(level, std::make_shared<ConsoleFormatter>(color), StandardOutput());
  // JSON lines hold no colour escapes, so the terminal is left as it is in this case.
  if (json) {
    writer->SetFormatter(std::make_shared<JSONFormatter>());
  } else if (color) {
    detail::enableColoursOnce();
  }
  return writer;
}

}  // namespace ostrelle::log
