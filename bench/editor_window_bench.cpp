// The editor window on a real X server. Run it under a private one:
//   scripts/with_xvfb.sh env QEL7D_MODULE=build/qel7d-plugin/qel-7d.so build/bench/editor_window_bench
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "ondrel-host-native/present.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;

// Display connects to the default X server and creates a 2200×1200 parent window on its first
// screen. That is big enough for the 2120×1172 zoom-2.0 frames below. On failure, ok stays false,
// screen stays null and parent stays 0, so callers must check ok first.
struct Display {
    Display() : c(xcb_connect(nullptr, nullptr)) {
        ok = xcb_connection_has_error(c) == 0;
        if (!ok) return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        parent = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 2200, 1200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, parent);
        sync();
    }
    // xcb_connect returns a connection object even when it fails, so the destructor disconnects in
    // both cases.
    ~Display() { xcb_disconnect(c); }
    // Waiting for the GetInputFocus reply is a round trip, so the server has handled every earlier
    // request once this returns. The reply is heap-allocated and is freed with free.
    void sync() const { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_connection_t* c;
    xcb_screen_t* screen = nullptr;
    xcb_window_t parent = 0;
    bool ok = false;
};

// set_parent at zoom 2.0 (argument 2) or 1.0 (argument 1) until the first frame is on the server,
// artwork decoding included (the image source is made anew for every open).
void BM_SetParentToFirstFrame(benchmark::State& state) {
    const char* path = std::getenv("QEL7D_MODULE");
    Display display;
    if (path == nullptr || !display.ok) {
        state.SkipWithError("needs QEL7D_MODULE and an X server");
        return;
    }
    test_host::Module module(path);
    test_host::TestHost host;
    test_host::PluginInstance plugin(module, host);
    // The GUI extension is fetched once and reused for every open and close in the loop.
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    clap_window w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = display.parent;
    // Each iteration times create, set_size, set_parent and the closing round trip. The size is
    // the 1060×586 base times the zoom argument, so argument 2 gives 2120×1172.
    for (auto _ : state) {
        gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false);
        gui->set_size(plugin.plugin(), static_cast<std::uint32_t>(1060 * state.range(0)),
                      static_cast<std::uint32_t>(586 * state.range(0)));
        if (!gui->set_parent(plugin.plugin(), &w)) {
            state.SkipWithError("the editor did not open");
            break;
        }
        display.sync();  // the server has taken the frame
        // Destroying with the timer paused lets every open start from a closed editor without
        // counting the teardown.
        state.PauseTiming();
        gui->destroy(plugin.plugin());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetParentToFirstFrame)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// One full frame at zoom 2.0 (2120 × 1172) converted and presented, through shared memory or
// through plain image requests, until the server has it.
void BM_PresentFullFrame(benchmark::State& state) {
    Display display;
    if (!display.ok) {
        state.SkipWithError("needs an X server");
        return;
    }
    constexpr std::uint32_t W = 2120, H = 1172;
    // The frame window is a child of the Display's parent window and is sized exactly to the
    // frame.
    const xcb_window_t win = xcb_generate_id(display.c);
    xcb_create_window(display.c, XCB_COPY_FROM_PARENT, win, display.parent, 0, 0, W, H, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(display.c, win);
    display.sync();
    // Argument 0 asks for the Auto transport and 1 for PlainRequests. The label set after the loop
    // records whether shared memory was actually used.
    const auto transport = state.range(0) == 0 ? x11_shell::Transport::Auto : x11_shell::Transport::PlainRequests;
    auto surface = x11_shell::make_surface({display.c, win}, transport);
    // make_surface returns a variant; any alternative other than a surface skips the benchmark.
    if (!std::holds_alternative<std::unique_ptr<x11_shell::Surface>>(surface)) {
        state.SkipWithError("no surface");
        return;
    }
    ondrel_host_native::present::soft::Presenter presenter(
        std::move(std::get<std::unique_ptr<x11_shell::Surface>>(surface)));
    (void)presenter.resize(W, H);
    auto frame = *::raster::Pixmap::make(W, H);
    // The frame is filled once, so every iteration presents identical pixels.
    frame.fill(::raster::Color::from_rgba8(40, 90, 160, 255));
    for (auto _ : state) {
        auto r = presenter.present(frame.as_ref(), {}, true, false);
        benchmark::DoNotOptimize(r);
        // The round trip after each present keeps the server's handling of the frame inside the
        // measured time.
        display.sync();
    }
    state.SetLabel(x11_shell::uses_shared_memory(presenter.surface()) ? "shared memory" : "plain requests");
    // At 4 bytes per pixel, one frame is 2120 × 1172 × 4 = 9,938,560 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_PresentFullFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
