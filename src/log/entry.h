// One log entry as hooks and formatters see it: fields, time, level, message.
#pragma once

#include <chrono>
#include <string>

#include "log/level.h"
#include "log/value.h"

namespace ostrelle::log {

struct Entry {
  Fields fields;
  std::chrono::system_clock::time_point time;  // taken when the entry is logged
  Level level = Level::kInfo;
  std::string message;
};

}  // namespace ostrelle::log
