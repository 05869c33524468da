#pragma once
#include <chrono>
#include <functional>
#include <ostream>

#include "base/testing/watchdog.h"

// Runs a piece of a test that may deadlock in a forked child, so that a deadlock fails the test
// after `limit` (a watchdog, never a measure: long enough for a loaded machine) instead of stopping
// the suite. The body uses the usual gtest checks: their messages
// print from the child, which answers whether any failed. Only the calling thread exists in the
// child, so a fixture should start its threads inside the body, not before. Whatever the body
// starts ends with the child.
namespace testkit {

enum class ChildEnd { Passed, Failed, TimedOut, Died };

ChildEnd run_in_child(const std::function<void()>& body, std::chrono::milliseconds limit = base::testing::WATCHDOG);

void PrintTo(ChildEnd end, std::ostream* out);

}  // namespace testkit
