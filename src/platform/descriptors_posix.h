// Descriptors and errors of the POSIX platform layer: the system's messages
// in the style of ours, calls made again when a signal interrupts them, and
// writes that take every byte.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrelle::platform::detail {

// The system's message for `err` in the lower-case style of our other messages.
std::string errnoText(int err);

// "OP PATH: MESSAGE", the message that of `err`.
Error pathError(const char* op, const std::string& path, int err);

// Runs the system call `call` again for as long as a signal interrupts it
// (EINTR): on a network or FUSE file system even an open or a status may be
// interrupted. Not for close, which must not be retried.
template <class Call>
auto retried(Call call) {
  for (;;) {
    auto r = call();
    if (!(r == -1 && errno == EINTR)) return r;
  }
}

// Closes a descriptor when it goes out of scope, also when an exception (out
// of memory) leaves the scope; set `fd` to -1 to close it yourself.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all of `bytes` at the file position, or with `at` at that offset,
// which is moved past them; the system's message on failure.
Error writeAll(int fd, std::string_view bytes, off_t* at = nullptr);

}  // namespace ostrelle::platform::detail
