// The standard-output and standard-error writers, over the platform's writes,
// and the exit once they have written everything.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace ostrelle::platform {
namespace {

class StdWriter final : public Writer {
 public:
  explicit StdWriter(Error (*write)(std::string_view)) : write_(write) {}
  WriteResult Write(std::string_view bytes) override {
    Error err = write_(bytes);
    return {err ? 0 : bytes.size(), err};
  }

 private:
  Error (*write_)(std::string_view);
};

}  // namespace

Writer& Stdout() {
  static StdWriter w(&WriteStdout);
  return w;
}

Writer& Stderr() {
  static StdWriter w(&WriteStderr);
  return w;
}

void Exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace ostrelle::platform
