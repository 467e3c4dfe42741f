/*
 * Binds a set of fields to a BaseLogger, which several entries may share. Logging copies the
 * fields into a new Entry for that logger to emit.
 */
#include "log/logger_entry.h"

#include "log/timestamp.h"

namespace ostrelle::log {

LoggerEntry::LoggerEntry(std::shared_ptr<BaseLogger> logger, Fields fields)
    : logger_(std::move(logger)), fields_(std::move(fields)) {}

bool LoggerEntry::IsLevelEnabled(Level level) const { return logger_->IsLevelEnabled(level); }

void LoggerEntry::LogMessage(Level level, std::string message) {
  // Needed for direct calls, since Emit does not check the threshold itself.
  if (!logger_->IsLevelEnabled(level)) return;
  logger_->Emit(Entry{fields_, detail::now(), level, std::move(message)});
}

void LoggerEntry::FatalExit() { logger_->Exit(1); }

std::shared_ptr<Logger> LoggerEntry::WithField(std::string key, Value value) const {
  Fields f = fields_;
  f.insert_or_assign(std::move(key), std::move(value));
  return std::make_shared<LoggerEntry>(logger_, std::move(f));
}

std::shared_ptr<Logger> LoggerEntry::WithFields(Fields fields) const {
  // Works on a copy, so this entry keeps its own fields: {a=1} with {a=2, b=3} added gives a new
  // entry with {a=2, b=3}.
  Fields f = fields_;
  for (auto& [k, v] : fields) f.insert_or_assign(k, std::move(v));
  return std::make_shared<LoggerEntry>(logger_, std::move(f));
}

}  // namespace ostrelle::log
