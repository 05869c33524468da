#pragma once
#include <xmmintrin.h>

// Sets flush-to-zero and denormals-are-zero for the life of the guard and restores the caller's
// control word on every way out, unwinding included. Lives on the stack only.
namespace base {

class DenormalGuard {
public:
    static constexpr unsigned FTZ = 1u << 15;
    static constexpr unsigned DAZ = 1u << 6;

    DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;

private:
    unsigned saved_;
};

}  // namespace base
