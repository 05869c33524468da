// Costs of repainting the editor: a whole faceplate page through the compositor at zoom 1 and 2,
// the repaint after one knob moves, and a frame with nothing damaged. Crops, the faceplate image
// and every skin frame are warm, as they are after the editor's first frame.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "ondrel-core/compositor.h"
#include "ondrel-core/raster.h"
#include "ondrel-core/widget.h"
#include "qel7d/faceplate/faceplate.h"

namespace {

namespace fp = qel7d::faceplate;
using ondrel_core::compositor::Compositor;
using ondrel_core::widget::WidgetState;

constexpr ondrel_core::layout::ControlId OSC1_WAVE = 14;  // a knob on the Layer 1 page

struct Editor {
    explicit Editor(float scale)
        : compositor(make()),
          face(fp::FACEPLATE, ::raster::Color::from_rgba8(32, 32, 36, 255)),
          states(fp::CONTROLS.size()) {
        compositor.set_scale(scale);
        for (WidgetState& s : states) s.value = 0.5f;
        const auto [w, h] = compositor.frame_size();
        frame = ::raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        render();
    }
    static Compositor make() {
        ondrel_core::raster::SkinCache skins;
        std::vector<ondrel_core::widget::BoxedWidget> widgets;
        for (const auto& c : fp::CONTROLS) widgets.push_back(ondrel_core::widget::widget_for(c, skins));
        return Compositor::with_widgets(fp::LAYOUT, std::move(widgets));
    }
    std::size_t render() {
        auto target = frame->as_mut();
        return compositor.render(target, face, states).size();
    }

    Compositor compositor;
    ondrel_core::raster::EmbeddedRaster face;
    std::vector<WidgetState> states;
    std::optional<::raster::Pixmap> frame;
};

void BM_FullRepaint(benchmark::State& state) {
    Editor e(static_cast<float>(state.range(0)) / 100.0f);
    for (auto _ : state) {
        e.compositor.damage_all();
        benchmark::DoNotOptimize(e.render());
    }
}
BENCHMARK(BM_FullRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OneKnobMoves(benchmark::State& state) {
    Editor e(static_cast<float>(state.range(0)) / 100.0f);
    float v = 0.0f;
    for (auto _ : state) {
        v = v >= 1.0f ? 0.0f : v + 0.01f;
        e.states[OSC1_WAVE].value = v;
        e.compositor.damage_control(OSC1_WAVE);
        benchmark::DoNotOptimize(e.render());
    }
}
BENCHMARK(BM_OneKnobMoves)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_NothingDamaged(benchmark::State& state) {
    Editor e(2.0f);
    for (auto _ : state) {
        e.compositor.prepare();
        benchmark::DoNotOptimize(e.render());
    }
}
BENCHMARK(BM_NothingDamaged)->Unit(benchmark::kMicrosecond);

}  // namespace
