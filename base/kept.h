#pragma once
#include <new>
#include <utility>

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

// Room in a module's own data for one object made once and never destroyed: no exit handler ends
// it, so a host may still reach it after the exit handlers have run, and its bytes go with the
// module when a host unloads it, so each load does not leave one more behind. What it holds on the
// heap is let go of by the calls that took it. A function-local `static Kept<T>` costs no guard
// and registers no destructor.
template <class T>
class Kept {
public:
    template <class... A>
    T& make(A&&... args) {
        return *::new (static_cast<void*>(bytes_)) T(std::forward<A>(args)...);
    }

private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

}  // namespace base
