// The logger behind every logger entry: level threshold, hooks by level,
// formatter, own output and the way Fatal ends the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/writer.h"
#include "log/entry.h"
#include "log/formatter.h"
#include "log/hook.h"
#include "log/level.h"

namespace ostrelle::log {

class BaseLogger {
 public:
  // Fatal ends the process through platform::Exit unless SetExitFn says otherwise.
  // A null `out` means no own output: entries reach the hooks only.
  BaseLogger(Level threshold, std::shared_ptr<const Formatter> formatter, std::shared_ptr<Writer> out);

  Level threshold() const { return threshold_; }
  void SetThreshold(Level threshold) { threshold_ = threshold; }
  bool IsLevelEnabled(Level level) const { return level <= threshold_; }

  // Registers `hook` for each level of its Levels(), asked now, once; hooks of
  // one level fire in the order they were added.
  void AddHook(const std::shared_ptr<Hook>& hook);

  // Hands `entry` to the hooks of its level in order (a hook error stops the
  // rest and writes "Failed to fire hook: %v\n" to standard error), then
  // formats it and writes it to the output ("Failed to obtain reader, %v\n" or
  // "Failed to write to log, %v\n" on standard error when that fails). The
  // threshold is not looked at here.
  void Emit(const Entry& entry);

  // What Fatal calls after logging; platform::Exit by default.
  void SetExitFn(std::function<void(int)> exitFn) { exitFn_ = std::move(exitFn); }
  void Exit(int code) const;

 private:
  Level threshold_;
  std::shared_ptr<const Formatter> formatter_;
  std::shared_ptr<Writer> out_;
  std::map<Level, std::vector<std::shared_ptr<Hook>>> hooks_;
  std::function<void(int)> exitFn_;
};

}  // namespace ostrelle::log
