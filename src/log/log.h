// The package logger `Current`, through which the whole program logs, and
// `Init`, which replaces it by the adapter's own. Includes the whole package.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log/base_logger.h"
#include "log/console_formatter.h"
#include "log/console_writer.h"
#include "log/hook.h"
#include "log/json_formatter.h"
#include "log/level.h"
#include "log/logger.h"
#include "log/logger_entry.h"
#include "log/mock_logger.h"
#include "log/sprint.h"
#include "log/streams.h"
#include "log/timestamp.h"
#include "log/value.h"

namespace ostrelle::log {

// The slot of the package logger. It needs no start-up code (it is constant
// initialised), so it can be used from any static initialiser of a program:
// until a logger is put in it, it hands out the initial logger, made on first
// use. Used like a std::shared_ptr<Logger>: `Current->Info(...)`, copied out,
// assigned to (assigning nullptr brings the initial logger back).
class PackageLogger {
 public:
  constexpr PackageLogger() noexcept = default;
  PackageLogger(const PackageLogger&) = delete;
  PackageLogger& operator=(const PackageLogger&) = delete;

  // The logger in the slot, never null.
  const std::shared_ptr<Logger>& get() const;
  Logger* operator->() const { return get().get(); }
  Logger& operator*() const { return *get(); }
  operator std::shared_ptr<Logger>() const { return get(); }  // NOLINT(google-explicit-constructor)

  PackageLogger& operator=(std::shared_ptr<Logger> logger) noexcept {
    logger_ = std::move(logger);
    return *this;
  }

 private:
  std::shared_ptr<Logger> logger_;
};

// The package logger: an entry carrying the field `logger`. Initially it logs
// from info up as console lines on standard output (coloured when that is a
// terminal) with logger "default".
extern constinit PackageLogger Current;

// Replaces `Current` by an entry with logger=`name` of a new logger with
// threshold debug whose own output is discarded, with `hooks` added in order.
// Not locked: call it before anything else logs.
void Init(const std::string& name, const std::vector<std::shared_ptr<Hook>>& hooks);

}  // namespace ostrelle::log
