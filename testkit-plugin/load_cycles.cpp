/*
 * Loads a module with dlopen, drives its CLAP face, its VST3 face or both through the steps a
 * scanning host takes, and unloads it. load_cycle owns the library handle through Handle, so
 * dlclose runs after the faces are done even when a step throws. CLAP runs first, then VST3, on
 * the same handle. heap_in_use, resident_kb and mapped read the process's own counters, and the
 * caller reads them between cycles.
 */
#include "testkit-plugin/load_cycles.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "base/sanitizer.h"
#include "platform/clap/abi.h"
#include "testkit-plugin/vst3_host.h"
#include "tools/test-host/host.h"
#include "tools/test-host/plugin.h"

#if BASE_SANITIZER_ALLOCATOR
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testkit {
namespace {

using namespace vst3_face;

// Closes the library on scope exit. Because it is a destructor, a check that throws midway still
// unloads the module.
struct Handle {
    void* h;
    ~Handle() {
        if (h != nullptr) dlclose(h);
    }
};

// Turns a refused step into std::runtime_error carrying the step's name, which load_cycle's caller
// prints.
void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(step);
}

// Opens the editor, lets the host's timer tick it a few times (its first ticks read the presets on
// the store thread), and closes it.
void open_editor(const clap_abi::clap_plugin* p, test_host::TestHost& host, unsigned long parent) {
    // A plug-in without the GUI extension, or one that refuses an X11 editor, fails here before
    // any window is touched.
    const auto* gui = static_cast<const clap_abi::clap_plugin_gui*>(p->get_extension(p, clap_abi::CLAP_EXT_GUI));
    check(gui != nullptr && gui->create(p, clap_abi::CLAP_WINDOW_API_X11, false), "the CLAP editor");
    clap_abi::clap_window w{};
    w.api = clap_abi::CLAP_WINDOW_API_X11;
    w.x11 = parent;
    const bool opened = gui->set_parent(p, &w) && gui->show(p);
    const auto* timer =
        static_cast<const clap_abi::clap_plugin_timer_support*>(p->get_extension(p, clap_abi::CLAP_EXT_TIMER_SUPPORT));
    // Ticks happen only when the window opened and the plug-in offers timer support. Each of the
    // three rounds fires every timer the host has recorded.
    for (int i = 0; opened && timer != nullptr && i < 3; ++i)
        for (const auto& [id, period] : host.record().timers) timer->on_timer(p, id);
    // The editor is destroyed before the open is checked, so a failed open still closes what
    // create made.
    gui->destroy(p);
    check(opened, "the editor window");
}

void use_clap(void* module, const std::string& path, const LoadCycle& cycle) {
    const auto* entry = static_cast<const clap_abi::clap_plugin_entry*>(dlsym(module, "clap_entry"));
    check(entry != nullptr && entry->init(path.c_str()), "clap_entry init");
    const auto* factory =
        static_cast<const clap_abi::clap_plugin_factory*>(entry->get_factory(clap_abi::CLAP_PLUGIN_FACTORY_ID));
    // Exactly one plug-in is required. A factory listing none or several fails the cycle.
    check(factory != nullptr && factory->get_plugin_count(factory) == 1, "the CLAP factory");
    const clap_abi::clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
    check(d != nullptr && d->id != nullptr, "the CLAP descriptor");
    if (cycle.instance) {
        test_host::TestHost host;
        const clap_abi::clap_plugin* p = factory->create_plugin(factory, host.host(), d->id);
        check(p != nullptr && p->init(p), "a CLAP instance");
        if (cycle.editor_parent != 0) open_editor(p, host, cycle.editor_parent);
        p->destroy(p);
    }
    // With leave false, deinit is skipped and the module is closed while still initialised.
    if (cycle.leave) entry->deinit();
}

void use_vst3(void* module, const LoadCycle& cycle) {
    const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    const auto get_factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    const auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    // ModuleEntry receives the dlopen handle and must return true.
    check(entry != nullptr && get_factory != nullptr && exit != nullptr && entry(module), "ModuleEntry");
    IPluginFactory* factory = get_factory();
    check(factory != nullptr && factory->countClasses() == 1, "the VST3 factory");
    PClassInfo info{};
    const bool listed = factory->getClassInfo(0, &info) == kResultOk;
    if (listed && cycle.instance) {
        // app is declared before plug, so plug's destructor ends the instance while the host
        // application it was initialised with is still alive.
        vst3_host::HostApplication app;
        vst3_host::Plug plug(factory, Iid::from(info.cid), &app);
    }
    // The factory is released before the class check throws, so a missing class still leaves no
    // factory reference behind.
    factory->release();
    check(listed, "the VST3 class");
    if (cycle.leave) check(exit(), "ModuleExit");
}

}  // namespace

void load_cycle(const std::string& path, const LoadCycle& cycle) {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
    // mid-cycle. RTLD_LOCAL keeps the module's symbols out of the global scope.
    Handle module{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (module.h == nullptr) throw std::runtime_error(dlerror());
    if (cycle.clap) use_clap(module.h, path, cycle);
    if (cycle.vst3) use_vst3(module.h, cycle);
}

std::size_t heap_in_use() {
#if BASE_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts the bytes in allocated blocks.
    return mallinfo2().uordblks;
#endif
}

// Returns the second field of statm, resident pages, converted to kB. For example, 1000 pages of
// 4096 bytes gives 4000. An unreadable file leaves the field at 0.
std::size_t resident_kb() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

bool mapped(const std::string& path) {
    char real[PATH_MAX];
    // realpath resolves links so the name matches the one the kernel shows in maps. A path that
    // does not exist counts as not mapped.
    if (realpath(path.c_str(), real) == nullptr) return false;
    std::ifstream maps("/proc/self/maps");
    // A line matches when it ends with the resolved path, which is the pathname column of a file
    // mapping.
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(real)) return true;
    return false;
}

}  // namespace testkit
