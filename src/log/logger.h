// The operations the rest of the program uses on a logger: logging at a level,
// print-style or printf-style, and deriving an entry with extra fields.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "log/level.h"
#include "log/sprint.h"
#include "log/value.h"

namespace ostrelle::log {

class Logger {
 public:
  virtual ~Logger() = default;

  // True when an entry at `level` would be logged (its number is at most the threshold).
  virtual bool IsLevelEnabled(Level level) const = 0;
  // Logs an already built message at `level`; nothing happens above the threshold.
  virtual void LogMessage(Level level, std::string message) = 0;
  // Called after a Fatal entry: ends the process with exit code 1 (a recording
  // logger goes on instead).
  virtual void FatalExit() = 0;
  // A new logger entry carrying this logger's fields plus the given ones (a
  // given key replaces an existing one).
  virtual std::shared_ptr<Logger> WithField(std::string key, Value value) const = 0;
  virtual std::shared_ptr<Logger> WithFields(Fields fields) const = 0;

  // Print-style: the values joined as by Sprint.
  template <class... Args>
  void Log(Level level, const Args&... args) {
    if (IsLevelEnabled(level)) LogMessage(level, Sprint({Value(args)...}));
  }
  // Printf-style: `format` filled with the values as by Sprintf.
  template <class... Args>
  void Logf(Level level, std::string_view format, const Args&... args) {
    if (IsLevelEnabled(level)) LogMessage(level, Sprintf(format, {Value(args)...}));
  }

  template <class... Args>
  void Debug(const Args&... args) {
    Log(Level::kDebug, args...);
  }
  template <class... Args>
  void Debugf(std::string_view format, const Args&... args) {
    Logf(Level::kDebug, format, args...);
  }
  template <class... Args>
  void Error(const Args&... args) {
    Log(Level::kError, args...);
  }
  template <class... Args>
  void Errorf(std::string_view format, const Args&... args) {
    Logf(Level::kError, format, args...);
  }
  // Logs at fatal level, then ends the process with exit code 1 (see FatalExit).
  template <class... Args>
  void Fatal(const Args&... args) {
    Log(Level::kFatal, args...);
    FatalExit();
  }
  template <class... Args>
  void Fatalf(std::string_view format, const Args&... args) {
    Logf(Level::kFatal, format, args...);
    FatalExit();
  }
  template <class... Args>
  void Info(const Args&... args) {
    Log(Level::kInfo, args...);
  }
  template <class... Args>
  void Infof(std::string_view format, const Args&... args) {
    Logf(Level::kInfo, format, args...);
  }
  template <class... Args>
  void Warn(const Args&... args) {
    Log(Level::kWarning, args...);
  }
  template <class... Args>
  void Warnf(std::string_view format, const Args&... args) {
    Logf(Level::kWarning, format, args...);
  }
};

}  // namespace ostrelle::log
