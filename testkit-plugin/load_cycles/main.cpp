// Loads and unloads a module many times, as a host that scans plug-ins in one process, and prints
// the heap in use and the resident size along the way; run under valgrind to see what each load
// loses.
// Usage: qel7d-load-cycles <module> <cycles> [clap|vst3] [instance] [no-exit] [editor] [thread]
// (editor: each CLAP instance opens its editor in a window of the display $DISPLAY names; thread:
// each load is made and unloaded on a thread of its own, which ends before the next)
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "testkit-plugin/load_cycles.h"

namespace {

std::size_t threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <module> <cycles> [clap|vst3] [instance] [no-exit]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const long cycles = std::strtol(argv[2], nullptr, 10);
    testkit::LoadCycle cycle;
    bool on_threads = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "clap") == 0) cycle.vst3 = false;
        else if (std::strcmp(argv[i], "vst3") == 0) cycle.clap = false;
        else if (std::strcmp(argv[i], "instance") == 0) cycle.instance = true;
        else if (std::strcmp(argv[i], "no-exit") == 0) cycle.leave = false;
        else if (std::strcmp(argv[i], "editor") == 0) cycle.editor_parent = 1;
        else if (std::strcmp(argv[i], "thread") == 0) on_threads = true;
    }
    xcb_connection_t* x = nullptr;
    if (cycle.editor_parent != 0) {
        cycle.instance = true;
        x = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x) != 0) {
            std::fprintf(stderr, "no X server\n");
            return 1;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t w = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(x, w);
        xcb_flush(x);
        cycle.editor_parent = w;
    }
    try {
        for (long c = 1; c <= cycles; ++c) {
            if (on_threads) {
                std::exception_ptr failed;
                std::thread([&] {
                    try {
                        testkit::load_cycle(path, cycle);
                    } catch (...) {
                        failed = std::current_exception();
                    }
                }).join();
                if (failed) std::rethrow_exception(failed);
            } else {
                testkit::load_cycle(path, cycle);
            }
            if (c == 1 || c == 10 || c % 100 == 0 || c == cycles)
                std::printf("cycle %ld: heap in use %zu bytes, resident %zu kB, %zu threads, module %s\n", c,
                            testkit::heap_in_use(), testkit::resident_kb(), threads(),
                            testkit::mapped(path) ? "still mapped" : "unmapped");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (x != nullptr) xcb_disconnect(x);
    return 0;
}
