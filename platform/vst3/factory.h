#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"

// The VST3 plug-in factory over a CLAP plug-in factory: one audio-module class per CLAP plug-in,
// whose class id is the name-based UUID (version 5, DNS name space) of the CLAP plug-in id, with
// the descriptor's vendor, name and version and sub-categories made from its features. Instances
// are Component objects. Any thread; the class list is read once at construction.
namespace vst3_face {

// The VST3 sub-categories for a CLAP feature list ("Instrument|Synth" for an instrument that is
// a synthesizer). Unknown features add nothing; no known main kind gives "Fx".
std::string sub_categories(const char* const* features);

class Factory final : public IPluginFactory3 {
public:
    explicit Factory(const clap_abi::clap_plugin_factory* clap);

    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;  // of the hosts' references only (see let_go_by_module)

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

    struct Class {
        Iid cid;
        std::string plugin_id, name, vendor, url, version, sub_categories;
    };
    const std::vector<Class>& classes() const noexcept { return classes_; }

    // After ModuleExit the CLAP factory is gone: the classes stay readable, no instance is made.
    void detach() noexcept { clap_.store(nullptr); }

    // The module holds the factory from its making until it lets go here; the factory ends once
    // the module has let go and the hosts' last reference is released, whichever comes last. The
    // module's hold is apart from the hosts' references, so a host that releases once too often
    // cannot end the factory under the module.
    void let_go_by_module() noexcept;

private:
    ~Factory() = default;

    std::atomic<const clap_abi::clap_plugin_factory*> clap_;
    std::vector<Class> classes_;
    // Twice the hosts' references, plus one while the module holds the factory.
    std::atomic<uint32> refs_{1};
};

}  // namespace vst3_face
