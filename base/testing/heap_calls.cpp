#include "base/testing/heap_calls.h"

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

namespace {

thread_local bool counting = false;  // the program's own thread-locals: no heap call to reach them
thread_local std::size_t calls = 0;

[[maybe_unused]] void count() noexcept {
    if (counting) ++calls;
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

}  // namespace base::testing

#if QEL7D_HEAP_CALLS_COUNTED
extern "C" {

void* malloc(std::size_t n) {
    count();
    return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t n) {
    count();
    return __libc_realloc(p, n);
}

void* memalign(std::size_t align, std::size_t n) {
    count();
    return __libc_memalign(align, n);
}

void* aligned_alloc(std::size_t align, std::size_t n) {
    count();
    return __libc_memalign(align, n);
}

int posix_memalign(void** out, std::size_t align, std::size_t n) {
    count();
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
#endif
