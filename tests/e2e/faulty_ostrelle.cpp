// The ostrelle program with a fault on cue, run by the end-to-end tests of
// what a fault on a helper thread leaves behind. OSTRELLE_TEST_FAULT says which:
//   alloc:N   the N-th allocation made on a helper thread fails (std::bad_alloc)
//   start:N   only the first N helpers may start; the system refuses the others
// At exit it writes to standard error how many helpers started, how many were
// refused and how many allocations failed: "helpers N, refused N, failed allocations N".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "action.h"
#include "platform/helpers.h"
#include "platform/platform.h"
#include "sdk/adapter.h"
#include "state.h"

namespace {

std::atomic<long> allocationsLeft{-1};  // on helper threads, until one fails; negative: none fails
std::atomic<long> faults{0};

void report() {
  std::fprintf(stderr, "helpers %lu, refused %lu, failed allocations %ld\n",
               ostrelle::platform::detail::HelpersStarted(), ostrelle::platform::detail::HelperStartsRefused(),
               faults.load());
}

}  // namespace

void* operator new(std::size_t size) {
  if (ostrelle::platform::detail::OnHelper() && allocationsLeft.load(std::memory_order_relaxed) >= 0 &&
      allocationsLeft.fetch_sub(1) == 0) {
    faults.fetch_add(1);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  if (const char* fault = std::getenv("OSTRELLE_TEST_FAULT"); fault != nullptr) {
    const std::string f = fault;
    const long n = std::strtol(f.c_str() + f.find(':') + 1, nullptr, 10);
    if (f.starts_with("alloc:")) allocationsLeft = n - 1;
    if (f.starts_with("start:")) ostrelle::platform::detail::LimitHelperStarts(static_cast<int>(n));
    std::atexit(report);
  }
  ostrelle::platform::InitProcess();
  ostrelle::platform::InitArgs(argc, argv);
  ostrelle::sdk::New<ostrelle::State>("ostrelle", "ConfiguredExecutable")->Run(ostrelle::bitbucketAction);
  return 1;
}
