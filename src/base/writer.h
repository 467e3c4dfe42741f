// An output stream: the one operation every sink of the program offers.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace ostrelle {

struct WriteResult {
  std::size_t count;  // bytes taken
  Error error;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes `bytes` at once; gives the count taken and the error, if any.
  virtual WriteResult Write(std::string_view bytes) = 0;
};

}  // namespace ostrelle
