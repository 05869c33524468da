// The panel kit's list with 100,000 rows: one wheel step and the repaint that follows, at zoom 1
// and 2. Only the visible rows are visited, so the cost must not grow with the row count.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/list.h"
#include "platform/raster/pixmap.h"

namespace {

void BM_ListScrollAndDraw(benchmark::State& bench) {
    const float scale = static_cast<float>(bench.range(0)) / 100.0f;
    const auto rows = static_cast<std::size_t>(bench.range(1));
    ondrel_test::FakeLink::Log log;
    auto state = ondrel_test::make_state(log);
    auto context = state.panel_context();
    std::vector<std::string> items;
    items.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) items.push_back("Preset " + std::to_string(i));
    ondrel::list::List list({0, 0, 300, 400}, std::move(items),
                            [](std::size_t, auto&) { return ondrel::panel::Reply{}; });
    auto frame = raster::Pixmap::make(static_cast<std::uint32_t>(300 * scale), static_cast<std::uint32_t>(400 * scale));
    const auto t = raster::Transform::from_row(scale, 0, 0, scale, 0, 0);
    float direction = -1.0f;
    for (auto _ : bench) {
        if (list.input(ondrel_core::input::raw::Wheel{{}, {150, 200}, {0, direction}}, 0, context).tag() == 0)
            direction = -direction;
        auto target = frame->as_mut();
        list.draw(target, t);
        benchmark::DoNotOptimize(frame->data().data());
    }
}
BENCHMARK(BM_ListScrollAndDraw)
    ->Args({100, 100000})
    ->Args({200, 100000})
    ->Args({100, 100})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
