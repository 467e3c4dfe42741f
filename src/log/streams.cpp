/*
 * Chooses between the platform streams and the override pointers, which are not owned and must
 * outlive their use here.
 */
#include "log/streams.h"

#include "platform/platform.h"

namespace ostrelle::log {
namespace detail {

Writer* stdoutOverride = nullptr;
Writer* stderrOverride = nullptr;

Writer& errorOutput() { return stderrOverride != nullptr ? *stderrOverride : platform::Stderr(); }

}  // namespace detail

namespace {

class StdoutWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    // Looked up on each write, so an override also reaches writers already handed out.
    Writer& w = detail::stdoutOverride != nullptr ? *detail::stdoutOverride : platform::Stdout();
    return w.Write(bytes);
  }
};

}  // namespace

std::shared_ptr<Writer> StandardOutput() {
  static const std::shared_ptr<Writer> w = std::make_shared<StdoutWriter>();
  return w;
}

}  // namespace ostrelle::log
