// A hook: gets every logged entry at the levels it asks for, before the
// logger's own output is written.
#pragma once

#include <vector>

#include "base/error.h"
#include "log/entry.h"
#include "log/level.h"

namespace ostrelle::log {

class Hook {
 public:
  virtual ~Hook() = default;
  // The levels at which the hook fires; asked once, when the hook is added to a logger.
  virtual std::vector<Level> Levels() const = 0;
  // Handles one entry. An error stops the remaining hooks for this entry.
  virtual Error Fire(const Entry& entry) = 0;
};

}  // namespace ostrelle::log
