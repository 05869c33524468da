/*
 * Tests the reference-counted Shared handle and its runtime borrow flags, the non-owning FnRef
 * callable, and the Invariant exception that stop throws.
 */
#include "base/fn_ref.h"
#include "base/invariant.h"
#include "base/shared.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Shared, CountsOwnersAndDropsAtLast) {
    struct Probe {
        explicit Probe(int* d) : drops(d) {}
        ~Probe() { ++*drops; }
        int* drops;
    };
    int drops = 0;
    {
        auto a = base::Shared<Probe>::make(&drops);
        auto b = a;
        EXPECT_EQ(a.use_count(), 2u);
        EXPECT_TRUE(a.same_as(b));
        // Drops only a's share; the Probe lives on in b until the scope ends.
        a.reset();
        EXPECT_EQ(drops, 0);
        EXPECT_EQ(b.use_count(), 1u);
    }
    EXPECT_EQ(drops, 1);
}

TEST(Shared, BorrowFlagRefusesConflicts) {
    auto s = base::Shared<std::string>::make("x");
    {
        auto r1 = s.try_borrow();
        auto r2 = s.try_borrow();
        ASSERT_TRUE(r1 && r2);
        // Any number of shared borrows may coexist, but while one is held a mutable borrow is
        // refused.
        EXPECT_FALSE(s.try_borrow_mut().has_value());
        EXPECT_EQ(**r1, "x");
    }
    {
        auto m = s.try_borrow_mut();
        ASSERT_TRUE(m);
        **m = "y";
        EXPECT_TRUE(s.is_borrowed_mut());
        EXPECT_FALSE(s.try_borrow().has_value());
        EXPECT_FALSE(s.try_borrow_mut().has_value());
    }
    EXPECT_FALSE(s.is_borrowed());
    EXPECT_EQ(**s.try_borrow(), "y");
    // A default-constructed Shared yields no borrow at all.
    EXPECT_FALSE(base::Shared<int>().try_borrow().has_value());
}

TEST(FnRef, CallsWithoutOwning) {
    int sum = 0;
    auto add = [&](int a, int b) { sum += a + b; };
    // f only refers to add, so add must outlive every call made through f.
    base::FnRef<void(int, int)> f = add;
    f(2, 3);
    f(1, 1);
    EXPECT_EQ(sum, 7);
}

TEST(Invariant, CarriesItsMessage) {
    try {
        base::stop("activated twice");
        // Reached only if stop returned instead of throwing.
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "activated twice");
    }
}

}  // namespace
