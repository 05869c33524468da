#pragma once
#include <cstddef>

#include "base/fn_ref.h"

// Counting heap allocations in tests. A test program that links the `base_alloc_count` object
// library gets global allocation functions that count what the calling thread allocates while a
// counted region runs (modules loaded with dlopen use them too when the program exports its
// symbols).
namespace base::testing {

// Heap allocations made by the calling thread while `f` runs.
std::size_t allocations_in(FnRef<void()> f);

}  // namespace base::testing
