/*
 * Checks platform_dl::Library against the system math library: opening by soname, binding and
 * calling cos, a missing symbol named in error(), and a missing library that stays closed, answers
 * null and can still be moved.
 */
#include "platform/dl/dl.h"

#include <gtest/gtest.h>

namespace {

TEST(Library, OpensBySonameAndFindsSymbols) {
    auto lib = platform_dl::Library::open("libm.so.6");
    ASSERT_TRUE(lib.is_open()) << lib.error();
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(lib.bind(cosine, "cos"));
    EXPECT_EQ(cosine(0.0), 1.0);
    int (*none)() = nullptr;
    EXPECT_FALSE(lib.bind(none, "no_such_symbol_here"));
    EXPECT_NE(lib.error().find("no_such_symbol_here"), std::string::npos);
}

TEST(Library, AMissingLibraryIsAnAnswer) {
    auto lib = platform_dl::Library::open("libdoes-not-exist.so.9");
    EXPECT_FALSE(lib.is_open());
    EXPECT_FALSE(lib.error().empty());
    void* p = lib.symbol("anything");
    EXPECT_EQ(p, nullptr);
    auto moved = std::move(lib);
    EXPECT_FALSE(moved.is_open());
}

}  // namespace
