#include "platform/dl/dl.h"

#include <dlfcn.h>

#include <utility>

namespace platform_dl {

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

Library::Library(Library&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), error_(std::move(o.error_)) {}

Library& Library::operator=(Library&& o) noexcept {
    if (this != &o) {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(o.handle_, nullptr);
        error_ = std::move(o.error_);
    }
    return *this;
}

Library Library::open(const char* file) {
    Library lib;
    // Local binding: the symbols stay out of the process's global namespace, so a host that loads
    // its own copy of the same library is not disturbed.
    lib.handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle_ == nullptr) {
        const char* why = dlerror();
        lib.error_ = why != nullptr ? why : std::string(file) + ": cannot be opened";
    }
    return lib;
}

void* Library::symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    dlerror();
    void* p = dlsym(handle_, name);
    if (p == nullptr) error_ = std::string("missing symbol ") + name;
    return p;
}

}  // namespace platform_dl
