#pragma once
#include <cstddef>

#include "base/fn_ref.h"

// Counting heap calls at the level of malloc, in tests. A test program that links the
// `base_heap_calls` object library gets malloc, calloc, realloc and the aligned forms that count
// what the calling thread asks for while a counted region runs, and hand the work to the C
// library's allocator. Below operator new: the loader allocates a loaded module's thread-local
// storage with malloc on a thread's first touch, which an operator new counter never sees. Modules
// loaded with dlopen use these, since the program defines them.
namespace base::testing {

// False in a build under a sanitizer with its own allocator (address, thread, memory, leak), which
// must see every call: there the C library's entry points are left alone and nothing is counted.
bool heap_calls_counted() noexcept;

// malloc-level heap calls made by the calling thread while `f` runs.
std::size_t heap_calls_in(FnRef<void()> f);

// Bytes the program's threads hold on the heap now (the usable size of every block not yet
// freed): blocks the allocator keeps for reuse once freed count as freed. 0 where nothing is
// counted.
std::size_t heap_bytes_in_use() noexcept;

}  // namespace base::testing
