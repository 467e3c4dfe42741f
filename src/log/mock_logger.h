// A recording logger whose lines are kept in memory, for tests of code that logs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/writer.h"
#include "log/logger.h"
#include "log/logger_entry.h"

namespace ostrelle::log {

// A thread-safe sink that keeps each write as one line.
class mockBuffered : public Writer {
 public:
  // Appends `bytes` unchanged and unsplit as one new line; all bytes taken, no error.
  WriteResult Write(std::string_view bytes) override;
  // A copy of the lines, in the order written.
  std::vector<std::string> GetLogs() const;
  void Clear();

 private:
  std::vector<std::string> lines;
  mutable std::mutex mu;
};

// Its logger has threshold trace (every level is kept), no hooks, no fields and
// a ConsoleFormatter without colour writing into `buffer`, so each logged entry
// becomes one line "TIMESTAMP [unknown] LEVEL: message\n". Fatal and Fatalf log
// at fatal level and the process goes on, also through entries made by
// WithField and WithFields.
class MockLogger : public Logger {
 public:
  MockLogger();

  bool IsLevelEnabled(Level level) const override;
  void LogMessage(Level level, std::string message) override;
  void FatalExit() override;
  std::shared_ptr<Logger> WithField(std::string key, Value value) const override;
  std::shared_ptr<Logger> WithFields(Fields fields) const override;

  // A copy of the lines logged so far.
  std::vector<std::string> GetLogs() const;
  // Forgets every line.
  void Reset();

 private:
  std::shared_ptr<mockBuffered> buffer;
  std::shared_ptr<LoggerEntry> logger;
};

}  // namespace ostrelle::log
