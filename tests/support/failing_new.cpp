// The program's operator new and delete: malloc and free, and a failure where
// a cue of failing_new.h asks for one. In a file of its own, so that no
// caller sees malloc and free behind new and delete.
#include "support/failing_new.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/helpers.h"

namespace ostrelle::testing {
namespace {

// Constant-initialized: allocations before main see them already.
std::atomic<std::size_t> largest{SIZE_MAX};
std::atomic<long> helperAllocationsLeft{-1};  // until one fails; negative: none fails
std::atomic<long> failed{0};

bool failsOnCue(std::size_t size) {
  if (size > largest.load(std::memory_order_relaxed)) return true;
  return helperAllocationsLeft.load(std::memory_order_relaxed) >= 0 && platform::detail::OnHelper() &&
         helperAllocationsLeft.fetch_sub(1) == 0;
}

}  // namespace

void FailAllocationsOver(std::size_t bytes) { largest = bytes; }
void FailNthHelperAllocation(long n) { helperAllocationsLeft = n - 1; }
long FailedAllocations() { return failed.load(); }

}  // namespace ostrelle::testing

void* operator new(std::size_t size) {
  if (ostrelle::testing::failsOnCue(size)) {
    ostrelle::testing::failed.fetch_add(1);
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
