// A logger entry: a set of fields bound to a BaseLogger, used as a logger. Every
// entry it logs carries its fields.
#pragma once

#include <memory>

#include "log/base_logger.h"
#include "log/logger.h"

namespace ostrelle::log {

class LoggerEntry : public Logger {
 public:
  explicit LoggerEntry(std::shared_ptr<BaseLogger> logger, Fields fields = {});

  bool IsLevelEnabled(Level level) const override;
  // Stamps the entry with detail::now() and hands it to the logger.
  void LogMessage(Level level, std::string message) override;
  // The logger's exit function with code 1.
  void FatalExit() override;
  std::shared_ptr<Logger> WithField(std::string key, Value value) const override;
  std::shared_ptr<Logger> WithFields(Fields fields) const override;

  const Fields& fields() const { return fields_; }
  const std::shared_ptr<BaseLogger>& logger() const { return logger_; }

 private:
  std::shared_ptr<BaseLogger> logger_;
  Fields fields_;
};

}  // namespace ostrelle::log
