#pragma once
#include <cstdlib>
#include <string>

// The path of a module built for the tests, which CTest passes in the environment variable `name`;
// empty when a test program runs by hand without it. Fixtures fail then: a test that cannot find
// its module must not pass by skipping.
namespace testkit {

inline std::string module_path(const char* name) {
    const char* p = std::getenv(name);
    return p != nullptr ? p : "";
}

}  // namespace testkit

// Declares `var` as the path of the module that the environment variable `name` gives, and fails
// the test when there is none.
#define TESTKIT_REQUIRE_MODULE(var, name)                 \
    const std::string var = ::testkit::module_path(name); \
    if (var.empty()) FAIL() << name << " is not set (run through ctest)"
