// The ostrelle program with a fault on cue, run by the end-to-end tests of
// what a fault on a helper thread leaves behind. OSTRELLE_TEST_FAULT says which:
//   alloc:N   the N-th allocation made on a helper thread fails (std::bad_alloc)
//   start:N   only the first N helpers may start; the system refuses the others
// At exit it writes to standard error how many helpers started, how many were
// refused and how many allocations failed: "helpers N, refused N, failed allocations N".
// Its maps are decoded apart in pieces of 64 KiB, so that a state file of a
// few MB reaches that part too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "action.h"
#include "json/json.h"
#include "platform/helpers.h"
#include "platform/platform.h"
#include "sdk/adapter.h"
#include "state.h"
#include "support/failing_new.h"

namespace {

void report() {
  std::fprintf(stderr, "helpers %lu, refused %lu, failed allocations %ld\n",
               ostrelle::platform::detail::HelpersStarted(), ostrelle::platform::detail::HelperStartsRefused(),
               ostrelle::testing::FailedAllocations());
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* fault = std::getenv("OSTRELLE_TEST_FAULT"); fault != nullptr) {
    const std::string f = fault;
    const long n = std::strtol(f.c_str() + f.find(':') + 1, nullptr, 10);
    if (f.starts_with("alloc:")) ostrelle::testing::FailNthHelperAllocation(n);
    if (f.starts_with("start:")) ostrelle::platform::detail::LimitHelperStarts(static_cast<int>(n));
    std::atexit(report);
  }
  ostrelle::platform::InitProcess();
  ostrelle::platform::InitArgs(argc, argv);
  ostrelle::json::LargeSettings large;
  large.aside = {std::size_t{64} << 10, std::size_t{64} << 10};
  ostrelle::sdk::New<ostrelle::State>("ostrelle", "ConfiguredExecutable", large)->Run(ostrelle::bitbucketAction);
  return 1;
}
