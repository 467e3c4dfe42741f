// What reading a state file allows, on every system: the size past which it
// is refused.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace ostrelle::platform::detail {

// No state file is larger than this; a device like /dev/zero never ends.
inline constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

// "read PATH: file is larger than 1 GiB".
inline Error TooLarge(const std::string& path) { return Error::New("read " + path + ": file is larger than 1 GiB"); }

}  // namespace ostrelle::platform::detail
