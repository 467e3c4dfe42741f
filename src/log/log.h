// The package logger `Current`, through which the whole program logs, and
// `Init`, which replaces it by the adapter's own. Includes the whole package.
#pragma once

#include <memory>
#include <string>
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

// The package logger: an entry carrying the field `logger`. At start-up it logs
// from info up as console lines on standard output (coloured when that is a
// terminal) with logger "default".
extern std::shared_ptr<Logger> Current;

// Replaces `Current` by an entry with logger=`name` of a new logger with
// threshold debug whose own output is discarded, with `hooks` added in order.
// Not locked: call it before anything else logs.
void Init(const std::string& name, const std::vector<std::shared_ptr<Hook>>& hooks);

}  // namespace ostrelle::log
