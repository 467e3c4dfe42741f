// What `New` hands out: an object that runs the adapter's action. The real
// runtime saves the state file and ends the process; the in-memory adapter
// keeps the results for its caller.
#pragma once

#include <functional>

#include "sdk/state_file.h"

namespace ostrelle::sdk {

// The adapter's action: works on the data record and the queues, gives the exit code.
template <class T>
using Action = std::function<int(SDKState& state, T& data)>;

template <class T>
class AdapterSDK {
 public:
  virtual ~AdapterSDK() = default;
  virtual void Run(const Action<T>& action) = 0;
};

}  // namespace ostrelle::sdk
