// The instrument's editor: building its editor state (the 240 bindings made and attached, the
// matrix pages and live views registered) as the shell does once per plug-in instance, and
// switching the faceplate's page with its repaint.
#include <benchmark/benchmark.h>

#include "ondrel-core/raster.h"
#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/tests/fixture.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/state.h"

namespace {

void BM_BuildEditorState(benchmark::State& s) {
    ondrel_test::FakeLink::Log log;
    for (auto _ : s) {
        auto state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
        benchmark::DoNotOptimize(state.controller().size());
    }
}
BENCHMARK(BM_BuildEditorState)->Unit(benchmark::kMicrosecond);

// Switching the page by its tab and repainting the whole page region at zoom 1.0.
void BM_SwitchPage(benchmark::State& s) {
    ondrel_test::FakeLink::Log log;
    auto state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
    ondrel::editor::EditorView view(state, std::make_unique<ondrel_core::raster::EmbeddedRaster>(
                                               qel7d::faceplate::FACEPLATE, raster::Color{0, 0, 0, 1}));
    const auto [w, h] = view.compositor().frame_size();
    auto frame = *raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    double t = 1000.0;
    view.tick(state, t);
    auto target = frame.as_mut();
    view.render(state, target);
    std::uint16_t page = 0;
    for (auto _ : s) {
        page = static_cast<std::uint16_t>((page + 1) % 3);
        const auto& tab = qel7d::faceplate::CONTROLS[6 + page].rect;
        const ondrel_core::geom::Point at{tab.x + tab.w / 2, tab.y + tab.h / 2};
        view.handle(state, ondrel_core::input::raw::Press{{}, at}, t += 10);
        view.handle(state, ondrel_core::input::raw::Release{{}, at}, t += 10);
        view.tick(state, t += 16);
        benchmark::DoNotOptimize(view.render(state, target).size());
    }
}
BENCHMARK(BM_SwitchPage)->Unit(benchmark::kMillisecond);

}  // namespace
