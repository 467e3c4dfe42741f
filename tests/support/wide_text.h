// Texts in the encodings other than UTF-8 that a state file may come in, for
// the tests of what a load says of them.
#pragma once

#include <cstddef>
#include <string>

namespace ostrelle::testing {

// `text` (ASCII) in UTF-16 (`width` 2) or UTF-32 (`width` 4), little or big
// endian, without a byte order mark.
inline std::string Wide(const std::string& text, std::size_t width, bool little) {
  std::string out;
  for (char c : text) {
    std::string unit(width, '\0');
    unit[little ? 0 : width - 1] = c;
    out += unit;
  }
  return out;
}

}  // namespace ostrelle::testing
