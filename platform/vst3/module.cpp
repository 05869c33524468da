#include "platform/vst3/module.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

#include "base/kept.h"
#include "platform/vst3/factory.h"

namespace vst3_face {
namespace {

struct ModuleState {
    std::mutex mutex;
    int entries = 0;
    bool clap_initialised = false;
    // The module's hold on the factory, from its making to the last ModuleExit; a host may hold
    // the factory longer, and its last release ends it then.
    Factory* factory = nullptr;
};

// Never destroyed: a host may release the factory and call ModuleExit after the process's exit
// handlers have run, and must find everything where it was. It lives in the module's data, so
// unloading the module takes it along.
ModuleState& state() {
    static base::Kept<ModuleState> room;
    static ModuleState& s = room.make();
    return s;
}

// The path of the shared object this code lives in.
const char* module_path() noexcept {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&module_path), &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
    return "";
}

bool init_locked(ModuleState& s, const clap_abi::clap_plugin_entry& entry) noexcept {
    if (s.clap_initialised) return true;
    if (!clap_abi::clap_version_is_compatible(entry.clap_version) || entry.init == nullptr) return false;
    s.clap_initialised = entry.init(module_path());
    return s.clap_initialised;
}

}  // namespace

bool module_entry(const clap_abi::clap_plugin_entry& entry, void*) noexcept {
    ModuleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!init_locked(s, entry)) return false;
    ++s.entries;
    return true;
}

bool module_exit(const clap_abi::clap_plugin_entry& entry) noexcept {
    ModuleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.entries == 0) return false;
    if (--s.entries > 0) return true;
    if (s.factory != nullptr) {
        s.factory->detach();
        std::exchange(s.factory, nullptr)->let_go_by_module();
    }
    if (s.clap_initialised && entry.deinit != nullptr) entry.deinit();
    s.clap_initialised = false;
    return true;
}

IPluginFactory* plugin_factory(const clap_abi::clap_plugin_entry& entry) noexcept {
    ModuleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    try {
        if (s.factory == nullptr) {
            if (!init_locked(s, entry) || entry.get_factory == nullptr) return nullptr;
            const auto* clap =
                static_cast<const clap_abi::clap_plugin_factory*>(entry.get_factory(clap_abi::CLAP_PLUGIN_FACTORY_ID));
            if (clap == nullptr) return nullptr;
            s.factory = new Factory(clap);
        }
        s.factory->addRef();
        return s.factory;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace vst3_face
