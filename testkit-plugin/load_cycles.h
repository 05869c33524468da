#pragma once
#include <cstddef>
#include <string>

// A module loaded and unloaded the way a host that scans plug-ins in one process does, and what
// the process holds between such loads: the heap in use, the resident size, whether the module
// is still mapped.
namespace testkit {

struct LoadCycle {
    bool clap = true;       // clap_entry: init, the factory and its descriptor, deinit
    bool vst3 = true;       // ModuleEntry, GetPluginFactory, its classes, release, ModuleExit
    bool instance = false;  // each face also makes one instance, initialises it and ends it
    bool leave = true;      // false: a host that never calls deinit or ModuleExit before dlclose
    // Not 0: the CLAP instance also opens its editor in this X11 window (on the calling thread),
    // ticks it a few times and closes it.
    unsigned long editor_parent = 0;
};

// One load, use and unload of the module at `path`. Throws std::runtime_error when the module
// refuses a step a host relies on.
void load_cycle(const std::string& path, const LoadCycle& cycle);

// Bytes of heap the process has in use, as the allocator counts them (not pages): under a sanitizer
// its own count, else the C library's, which counts blocks it keeps for reuse as in use.
std::size_t heap_in_use();
// The process's resident size in kB.
std::size_t resident_kb();
// Whether the file at `path` is mapped into the process.
bool mapped(const std::string& path);

}  // namespace testkit
