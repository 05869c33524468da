#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/testing/process_group.h"
#include "testkit-plugin/child.h"

namespace {

// A body that starts a process in the background and then returns, or hangs until the watchdog
// kills it: either way nothing the body started is left running once run_in_child returns.
TEST(RunInChild, WhatTheBodyStartsEndsWithIt) {
    // Sleeps of this run alone, should another run of the suite be under way.
    const std::string returns = fmt::format("sleep 6101.{}", ::getpid());
    const std::string hangs = fmt::format("sleep 6102.{}", ::getpid());
    EXPECT_EQ(testkit::run_in_child([&] { (void)std::system((returns + " &").c_str()); }), testkit::ChildEnd::Passed);
    EXPECT_FALSE(base::testing::command_running(returns));
    const auto hang = [&] {
        (void)std::system((hangs + " &").c_str());
        for (;;) ::pause();
    };
    EXPECT_EQ(testkit::run_in_child(hang, std::chrono::milliseconds(200)), testkit::ChildEnd::TimedOut);
    EXPECT_FALSE(base::testing::command_running(hangs));
}

}  // namespace
