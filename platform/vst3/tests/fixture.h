#pragma once
#include <gtest/gtest.h>

#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "testkit-plugin/fake_plugin.h"
#include "testkit-plugin/module_fixtures.h"

namespace vst3_face {

// The face over the fake instrument's CLAP entry (without an editor), in process.
class FaceTest : public testkit::Vst3Test {
protected:
    FaceTest() : Vst3Test(testkit::fake::ID) {}
    static const clap_abi::clap_plugin_entry& entry() { return testkit::fake::entry(testkit::fake::Gui::None); }
    void SetUp() override {
        ASSERT_TRUE(module_entry(entry(), nullptr));
        factory = plugin_factory(entry());
        ASSERT_NE(factory, nullptr);
        testkit::fake::probe().received.clear();
    }
    void leave() override { module_exit(entry()); }
    Component& component() { return *static_cast<Component*>(plug->component); }
};

}  // namespace vst3_face
