/*
 * Records log lines in memory by running a real BaseLogger and LoggerEntry over a buffer. The mock
 * and its base logger share that buffer, so lines from derived entries also show up in GetLogs
 * until Reset.
 */
#include "log/mock_logger.h"

#include "log/console_formatter.h"

namespace ostrelle::log {

WriteResult mockBuffered::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu);
  lines.emplace_back(bytes);
  return {bytes.size(), {}};
}

std::vector<std::string> mockBuffered::GetLogs() const {
  std::lock_guard<std::mutex> lock(mu);
  // The copy is made while the lock is held, so a write at the same time cannot change the lines
  // being copied.
  return lines;
}

void mockBuffered::Clear() {
  std::lock_guard<std::mutex> lock(mu);
  lines.clear();
}

MockLogger::MockLogger() : buffer(std::make_shared<mockBuffered>()) {
  auto base = std::make_shared<BaseLogger>(Level::kTrace, std::make_shared<ConsoleFormatter>(false), buffer);
  // Entries from WithField and WithFields are plain LoggerEntry objects whose FatalExit reaches
  // BaseLogger::Exit; without this empty function, that would end the process.
  base->SetExitFn([](int) {});
  logger = std::make_shared<LoggerEntry>(std::move(base));
}

bool MockLogger::IsLevelEnabled(Level level) const { return logger->IsLevelEnabled(level); }
void MockLogger::LogMessage(Level level, std::string message) { logger->LogMessage(level, std::move(message)); }
void MockLogger::FatalExit() {}
std::shared_ptr<Logger> MockLogger::WithField(std::string key, Value value) const {
  return logger->WithField(std::move(key), std::move(value));
}
std::shared_ptr<Logger> MockLogger::WithFields(Fields fields) const { return logger->WithFields(std::move(fields)); }
std::vector<std::string> MockLogger::GetLogs() const { return buffer->GetLogs(); }
void MockLogger::Reset() { buffer->Clear(); }

}  // namespace ostrelle::log
