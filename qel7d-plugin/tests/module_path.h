#pragma once
#include <cstdlib>
#include <string>

// The built module's path, which CTest passes in QEL7D_MODULE; empty when run by hand without it.
inline std::string qel7d_module_path() {
    const char* p = std::getenv("QEL7D_MODULE");
    return p != nullptr ? p : "";
}
