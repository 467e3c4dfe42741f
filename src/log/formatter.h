// A formatter: turns one entry into the bytes of one output line.
#pragma once

#include <string>

#include "base/error.h"
#include "log/entry.h"

namespace ostrelle::log {

class Formatter {
 public:
  virtual ~Formatter() = default;
  // The bytes of the line, or the reason they could not be made.
  virtual Result<std::string> Format(const Entry& entry) const = 0;
};

}  // namespace ostrelle::log
