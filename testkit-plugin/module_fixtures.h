#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vst3/uuid.h"
#include "testkit-plugin/module_path.h"
#include "testkit-plugin/vst3_host.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

// Fixtures for tests that drive a plug-in through a host: a module loaded through its CLAP face,
// and a VST3 face (of a loaded module or of an entry in process) with one instance at a time.
namespace testkit {

// The module whose path the environment variable `env` gives, loaded through its CLAP face, and
// one instance of its first plug-in on a recording host.
class ClapModuleTest : public ::testing::Test {
protected:
    explicit ClapModuleTest(const char* env) : env_(env) {}
    void SetUp() override {
        TESTKIT_REQUIRE_MODULE(found, env_);
        path = found;
        module = std::make_unique<test_host::Module>(path);
        plugin = std::make_unique<test_host::PluginInstance>(*module, host);
    }
    // The peak of the left channel while key 60 plays at full velocity for eight blocks of 256
    // frames (the instance active).
    float play() {
        test_host::EventList notes, none;
        notes.note_on(0, 60, 1.0);
        test_host::OutputList out;
        float peak = 0;
        for (int b = 0; b < 8; ++b)
            for (float x : plugin->process(256, b == 0 ? notes : none, out).left) peak = std::max(peak, std::fabs(x));
        return peak;
    }
    // Whether a line of the host's log contains `part`.
    bool logged(std::string_view part) const {
        for (const auto& line : host.log_texts())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    std::string path;
    test_host::TestHost host;
    std::unique_ptr<test_host::Module> module;
    std::unique_ptr<test_host::PluginInstance> plugin;

private:
    const char* env_;
};

// A VST3 factory (set by the subclass's SetUp) and `make`, which creates one instance of the
// plug-in `plugin_id` on a host application. TearDown ends the instance, releases the factory and
// calls `leave`.
class Vst3Test : public ::testing::Test {
protected:
    explicit Vst3Test(std::string_view plugin_id)
        : class_id_(vst3_face::uuid_v5(vst3_face::UUID_DNS_NAMESPACE, plugin_id)) {}
    void TearDown() override {
        plug.reset();
        if (factory != nullptr) factory->release();
        leave();
    }
    virtual void leave() = 0;  // the counterpart of entering the module
    const vst3_face::Iid& class_id() const noexcept { return class_id_; }
    vst3_host::Plug& make(vst3_face::FUnknown* context = nullptr) {
        plug = std::make_unique<vst3_host::Plug>(factory, class_id_, context != nullptr ? context : &app);
        return *plug;
    }

    vst3_host::HostApplication app;
    vst3_face::IPluginFactory* factory = nullptr;
    std::unique_ptr<vst3_host::Plug> plug;

private:
    vst3_face::Iid class_id_;
};

// The module whose path the environment variable `env` gives, loaded and entered through its VST3
// face.
class Vst3ModuleTest : public Vst3Test {
protected:
    Vst3ModuleTest(const char* env, std::string_view plugin_id) : Vst3Test(plugin_id), env_(env) {}
    void SetUp() override {
        TESTKIT_REQUIRE_MODULE(found, env_);
        path = found;
        module = std::make_unique<vst3_host::LoadedModule>(path);
        ASSERT_TRUE(module->exports().module_entry(nullptr));
        factory = module->exports().get_plugin_factory();
        ASSERT_NE(factory, nullptr);
    }
    void leave() override {
        if (module) module->exports().module_exit();
    }

    std::string path;
    std::unique_ptr<vst3_host::LoadedModule> module;

private:
    const char* env_;
};

}  // namespace testkit
