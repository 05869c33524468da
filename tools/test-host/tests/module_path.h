#pragma once
#include <cstdlib>
#include <string>

// The fake module's path, which CTest passes in QEL7D_FAKE_MODULE; empty when run by hand without it.
namespace test_host::testing {

inline std::string fake_module_path() {
    const char* p = std::getenv("QEL7D_FAKE_MODULE");
    return p != nullptr ? p : "";
}

}  // namespace test_host::testing

#define REQUIRE_FAKE_MODULE(path)                                                     \
    const std::string path = ::test_host::testing::fake_module_path();                \
    if (path.empty()) GTEST_SKIP() << "QEL7D_FAKE_MODULE is not set (run through ctest)"
