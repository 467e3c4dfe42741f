// The process-wide argument vector.
#include "platform/platform.h"

namespace ostrelle::platform {
namespace {

// Built on first use, so static initialization order does not matter.
std::vector<std::string>& processArgs() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void InitArgs(int argc, char** argv) { processArgs() = Args(argc, argv); }
// A later InitArgs or SetProcessArgs changes the vector behind this reference.
const std::vector<std::string>& ProcessArgs() { return processArgs(); }
void SetProcessArgs(std::vector<std::string> args) { processArgs() = std::move(args); }

}  // namespace ostrelle::platform
