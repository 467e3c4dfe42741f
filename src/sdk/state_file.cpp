/*
 * Finds the state file's path in the process arguments and words the error of a failed load.
 */
#include "sdk/state_file.h"

namespace ostrelle::sdk {

std::string StateFilePath() {
  const std::vector<std::string>& args = platform::ProcessArgs();
  // back() on an empty vector is undefined, hence the test.
  return args.empty() ? std::string() : args.back();
}

Error LoadError(const std::string& path, const Error& cause) {
  return Error::New(
      "An input json file was expected as the last argument of the adapter command, but failed to read file " +
          text::Quote(path) + ": " + cause.Message(),
      cause);
}

}  // namespace ostrelle::sdk
