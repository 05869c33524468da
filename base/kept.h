#pragma once

#include "base/sanitizer.h"

#if BASE_ADDRESS_SANITIZER
extern "C" __attribute__((visibility("default"))) void __lsan_ignore_object(const void* object);
#endif

namespace base {

// For an object made once and kept for the whole life of the process on purpose: a host may still
// reach it after the exit handlers have run or after unloading the module that made it. A sanitized
// build's leak checker is told so (with what the object points to), so its reports name only real
// leaks; any other build is unchanged.
template <class T>
T* kept_for_process(T* object) noexcept {
#if BASE_ADDRESS_SANITIZER
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace base
