// The share of the processors that the parts of the program running on
// several threads may take.
#include <algorithm>
#include <thread>

#include "platform/platform.h"

namespace ostrelle::platform {

unsigned SpareThreads() {
  // The system is asked once: on Linux, each asking reads a file.
  static const unsigned spare = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 4u) : 0u;
  }();
  return spare;
}

}  // namespace ostrelle::platform
