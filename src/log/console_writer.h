// The console writer: a hook that writes each entry up to a threshold to
// standard output as a console line or a JSON line.
#pragma once

#include <memory>
#include <vector>

#include "base/writer.h"
#include "log/formatter.h"
#include "log/hook.h"

namespace ostrelle::log {

class commonWriter : public Hook {
 public:
  // `threshold`, `f` and `out` become `level`, `formatter` and `w`.
  commonWriter(Level threshold, std::shared_ptr<const Formatter> f, std::shared_ptr<Writer> out);

  // The levels of AllLevels whose number is at most `level`, in that order.
  std::vector<Level> Levels() const override;
  // Formats the entry and writes the bytes to `w` in one write, giving the
  // write's error; a format error is given back and nothing is written.
  ostrelle::Error Fire(const Entry& entry) override;

  // Replaces the formatter (NewConsoleWriter does so for JSON lines).
  void SetFormatter(std::shared_ptr<const Formatter> f) { formatter = std::move(f); }

 private:
  Level level;
  std::shared_ptr<const Formatter> formatter;
  std::shared_ptr<Writer> w;
};

// A commonWriter over standard output with threshold `level`: console lines,
// coloured exactly when standard output is a terminal, or JSON lines (never
// coloured) when `json` is true.
std::shared_ptr<commonWriter> NewConsoleWriter(Level level, bool json);

namespace detail {

// Switches on colour escapes on the console, the first time only.
void enableColoursOnce();

}  // namespace detail
}  // namespace ostrelle::log
