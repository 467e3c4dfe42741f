// Descriptors and errors of the POSIX platform layer.
#include "platform/descriptors_posix.h"

#include <cstring>

namespace ostrelle::platform::detail {

std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error pathError(const char* op, const std::string& path, int err) {
  return Error::New(std::string(op) + " " + path + ": " + errnoText(err));
}

Error writeAll(int fd, std::string_view bytes, off_t* at) {
  // Steps of 1 MiB: the kernel copies a huge single write far more slowly.
  constexpr std::size_t kStep = std::size_t{1} << 20;
  while (!bytes.empty()) {
    const std::size_t step = bytes.size() < kStep ? bytes.size() : kStep;
    ssize_t n = at != nullptr ? ::pwrite(fd, bytes.data(), step, *at) : ::write(fd, bytes.data(), step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::New(errnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (at != nullptr) *at += n;
  }
  return {};
}

}  // namespace ostrelle::platform::detail
