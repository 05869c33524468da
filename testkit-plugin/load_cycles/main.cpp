// Loads and unloads a module many times, as a host that scans plug-ins in one process, and prints
// the heap in use and the resident size along the way; run under valgrind to see what each load
// loses.
// Usage: qel7d-load-cycles <module> <cycles> [clap|vst3] [instance] [no-exit]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "testkit-plugin/load_cycles.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <module> <cycles> [clap|vst3] [instance] [no-exit]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const long cycles = std::strtol(argv[2], nullptr, 10);
    testkit::LoadCycle cycle;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "clap") == 0) cycle.vst3 = false;
        else if (std::strcmp(argv[i], "vst3") == 0) cycle.clap = false;
        else if (std::strcmp(argv[i], "instance") == 0) cycle.instance = true;
        else if (std::strcmp(argv[i], "no-exit") == 0) cycle.leave = false;
    }
    try {
        for (long c = 1; c <= cycles; ++c) {
            testkit::load_cycle(path, cycle);
            if (c == 1 || c == 10 || c % 100 == 0 || c == cycles)
                std::printf("cycle %ld: heap in use %zu bytes, resident %zu kB, module %s\n", c, testkit::heap_in_use(),
                            testkit::resident_kb(), testkit::mapped(path) ? "still mapped" : "unmapped");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
