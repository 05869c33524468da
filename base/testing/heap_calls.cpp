#include "base/testing/heap_calls.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/sanitizer.h"

// A sanitizer's allocator must see every call, and may start after the program's first one: there
// the C library is left alone.
#define QEL7D_HEAP_CALLS_COUNTED (!BASE_SANITIZER_ALLOCATOR)

// The C library's own entry points, which the definitions below forward to.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace {

thread_local bool counting = false;  // the program's own thread-locals: no heap call to reach them
thread_local std::size_t calls = 0;

[[maybe_unused]] void count() noexcept {
    if (counting) ++calls;
}

// Signed: a block some other entry point made (valloc) may be freed through ours.
std::atomic<long long> bytes_in_use{0};

[[maybe_unused]] void* taken(void* p) noexcept {
    if (p != nullptr) bytes_in_use.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

[[maybe_unused]] void given_back(void* p) noexcept {
    if (p != nullptr) bytes_in_use.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

namespace base::testing {

bool heap_calls_counted() noexcept { return QEL7D_HEAP_CALLS_COUNTED != 0; }

std::size_t heap_calls_in(FnRef<void()> f) {
    calls = 0;
    counting = true;
    f();
    counting = false;
    return calls;
}

std::size_t heap_bytes_in_use() noexcept {
    const long long n = bytes_in_use.load(std::memory_order_relaxed);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace base::testing

#if QEL7D_HEAP_CALLS_COUNTED
extern "C" {

void* malloc(std::size_t n) {
    count();
    return taken(__libc_malloc(n));
}

void* calloc(std::size_t n, std::size_t size) {
    count();
    return taken(__libc_calloc(n, size));
}

void* realloc(void* p, std::size_t n) {
    count();
    const std::size_t before = p != nullptr ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    // Null with a size: the old block stays. Null with none: the old block is freed.
    if (q != nullptr || n == 0) bytes_in_use.fetch_sub(static_cast<long long>(before), std::memory_order_relaxed);
    return taken(q);
}

void* memalign(std::size_t align, std::size_t n) {
    count();
    return taken(__libc_memalign(align, n));
}

void* aligned_alloc(std::size_t align, std::size_t n) {
    count();
    return taken(__libc_memalign(align, n));
}

int posix_memalign(void** out, std::size_t align, std::size_t n) {
    count();
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = taken(__libc_memalign(align, n));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    given_back(p);
    __libc_free(p);
}

}  // extern "C"
#endif
