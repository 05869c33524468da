// A host that has loaded libraries with initial-exec TLS until the loader's static reserve is used
// up (copies of one small library, each a library of its own), then loads modules and makes an
// instance of each, as a scan does.
// Usage: vst3_static_tls_loader <small library> <module>... Exits 0 when every module loaded.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/vst3/abi.h"

namespace {

using namespace vst3_face;

// Opens copies of the library until the loader refuses one for want of static TLS.
bool use_up_static_tls(const std::filesystem::path& library, const std::filesystem::path& dir) {
    for (int i = 0; i < 100000; ++i) {
        const auto copy = dir / ("eater-" + std::to_string(i) + ".so");
        std::filesystem::copy_file(library, copy);
        if (dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) continue;
        const std::string error = dlerror();
        std::fprintf(stderr, "copy %d: %s\n", i + 1, error.c_str());
        return error.find("static TLS") != std::string::npos;
    }
    return false;
}

int load(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    using ModuleFn = bool (*)(void*);
    using GetFactoryFn = IPluginFactory* (*)();
    auto entry = reinterpret_cast<ModuleFn>(dlsym(module, "ModuleEntry"));
    auto get_factory = reinterpret_cast<GetFactoryFn>(dlsym(module, "GetPluginFactory"));
    if (entry == nullptr || get_factory == nullptr || !entry(module)) return 4;
    IPluginFactory* factory = get_factory();
    PClassInfo info{};
    if (factory == nullptr || factory->getClassInfo(0, &info) != kResultOk) return 5;
    FUnknown* instance = nullptr;
    if (factory->createInstance(info.cid, IComponent::IID.data(), reinterpret_cast<void**>(&instance)) != kResultOk ||
        instance == nullptr)
        return 6;
    instance->release();
    factory->release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <small library> <module>...\n", argv[0]);
        return 2;
    }
    std::string dir_template = (std::filesystem::temp_directory_path() / "static-tls.XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) return 2;
    const std::filesystem::path dir = dir_template;
    const bool used_up = use_up_static_tls(argv[1], dir);
    std::filesystem::remove_all(dir);  // what is loaded stays loaded
    if (!used_up) {
        std::fprintf(stderr, "the static TLS reserve was not used up\n");
        return 10;
    }
    for (int i = 2; i < argc; ++i)
        if (const int failed = load(argv[i])) {
            std::fprintf(stderr, "%s did not load (%d)\n", argv[i], failed);
            return failed;
        }
    return 0;
}
