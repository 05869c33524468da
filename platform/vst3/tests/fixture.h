#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "platform/vst3/tests/harness/host.h"
#include "platform/vst3/tests/harness/test_plugin.h"
#include "platform/vst3/uuid.h"

namespace vst3_face {

// The face over the test instrument's CLAP entry, in process, with one instance.
class FaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_entry(vst3_test_plugin::entry(), nullptr));
        factory = plugin_factory(vst3_test_plugin::entry());
        ASSERT_NE(factory, nullptr);
        vst3_test_plugin::probe().received.clear();
    }
    void TearDown() override {
        plug.reset();
        if (factory != nullptr) factory->release();
        module_exit(vst3_test_plugin::entry());
    }
    Iid class_id() const { return uuid_v5(UUID_DNS_NAMESPACE, vst3_test_plugin::ID); }
    vst3_host::Plug& make(FUnknown* context = nullptr) {
        plug = std::make_unique<vst3_host::Plug>(factory, class_id(), context != nullptr ? context : &app);
        return *plug;
    }
    Component& component() { return *static_cast<Component*>(plug->component); }

    vst3_host::HostApplication app;
    IPluginFactory* factory = nullptr;
    std::unique_ptr<vst3_host::Plug> plug;
};

}  // namespace vst3_face
