#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/watchdog.h"
#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "testkit-plugin/fake_plugin.h"
#include "testkit-plugin/module_fixtures.h"

namespace vst3_face {

// Waits (polling, bounded by a watchdog) for a condition another thread makes true; no speed is asserted.
template <class F>
bool eventually(F&& f) {
    const auto end = std::chrono::steady_clock::now() + base::testing::WATCHDOG;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

// The face over the fake instrument's CLAP entry (without an editor unless asked for), in process.
class FaceTest : public testkit::Vst3Test {
protected:
    explicit FaceTest(testkit::fake::Gui gui = testkit::fake::Gui::None) : Vst3Test(testkit::fake::ID), gui_(gui) {}
    const clap_abi::clap_plugin_entry& entry() const { return testkit::fake::entry(gui_); }
    void SetUp() override {
        ASSERT_TRUE(module_entry(entry(), nullptr));
        factory = plugin_factory(entry());
        ASSERT_NE(factory, nullptr);
        testkit::fake::probe().received.clear();
    }
    void leave() override { module_exit(entry()); }
    Component& component() { return *static_cast<Component*>(plug->component); }

private:
    testkit::fake::Gui gui_;
};

}  // namespace vst3_face
