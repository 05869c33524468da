// A host that exits while it still holds the factory of a module: its own exit handler runs after
// the module's (it was registered before the module was loaded), and only then releases the
// factory and calls ModuleExit, as a host tearing down its globals does.
// Usage: vst3_exit_holder <module>. Exits 0 when every call answered as expected.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/vst3/abi.h"

namespace {

using namespace vst3_face;

using GetFactoryFn = IPluginFactory* (*)();
using ModuleFn = bool (*)(void*);
using ExitFn = bool (*)();

IPluginFactory* held = nullptr;
ExitFn module_exit = nullptr;

void release_at_exit() {
    if (held != nullptr) held->release();
    if (module_exit != nullptr) module_exit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <module>\n", argv[0]);
        return 2;
    }
    std::atexit(&release_at_exit);
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto entry = reinterpret_cast<ModuleFn>(dlsym(module, "ModuleEntry"));
    auto get_factory = reinterpret_cast<GetFactoryFn>(dlsym(module, "GetPluginFactory"));
    module_exit = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
    if (entry == nullptr || get_factory == nullptr || module_exit == nullptr || !entry(module)) return 4;
    held = get_factory();
    if (held == nullptr || held->countClasses() < 1) return 5;
    // An instance made and released before exit, as a scan does.
    PClassInfo info{};
    if (held->getClassInfo(0, &info) != kResultOk) return 6;
    FUnknown* instance = nullptr;
    if (held->createInstance(info.cid, IComponent::IID.data(), reinterpret_cast<void**>(&instance)) != kResultOk ||
        instance == nullptr) {
        return 7;
    }
    instance->release();
    std::exit(0);
}
