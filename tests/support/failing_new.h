// Allocations that fail on cue, as operator new reports running out of memory
// (std::bad_alloc), for the test programs that link failing_new.cpp: it
// replaces the program's operator new and delete.
#pragma once

#include <cstddef>

namespace ostrelle::testing {

// From now on, every allocation of more than `bytes` fails.
void FailAllocationsOver(std::size_t bytes);

// From now on, the `n`-th allocation made on a helper thread (n >= 1) fails.
void FailNthHelperAllocation(long n);

// How many allocations have failed on cue.
long FailedAllocations();

}  // namespace ostrelle::testing
