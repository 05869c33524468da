// The editor view's tick: idle (nothing changed, no telemetry) and with one host parameter change
// including its repaint at zoom 1.0, on the instrument's faceplate with its bindings and on the
// framework's tiny test product.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <optional>

#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/tests/fixture.h"
#include "qel7d/controls.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"

namespace {

using ondrel::editor::EditorState;
using ondrel::editor::EditorView;

EditorState instrument_state(ondrel_test::FakeLink::Log& log) {
    const qel7d::layers::EditLayer cell;
    auto controls = qel7d::controls::controls_for(cell).into_array();
    std::vector<ondrel_model::binding::BoxedBinding> bindings(std::make_move_iterator(controls.begin()),
                                                              std::make_move_iterator(controls.end()));
    return EditorState(qel7d::faceplate::LAYOUT, qel7d::PARAMS, std::move(bindings),
                       std::make_unique<ondrel_test::FakeLink>(log));
}

struct Editor {
    explicit Editor(bool instrument)
        : state(instrument ? instrument_state(log) : ondrel_test::make_state(log)),
          view(state, instrument ? std::unique_ptr<ondrel_core::raster::RasterSource>(
                                       std::make_unique<ondrel_core::raster::EmbeddedRaster>(
                                           qel7d::faceplate::FACEPLATE, raster::Color::from_rgba8(0, 0, 0, 255)))
                                 : ondrel_test::faceplate()) {
        const auto [w, h] = view.compositor().frame_size();
        frame = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        for (int i = 0; i < 3; ++i) step();  // first frame, crops, glyphs
    }
    std::size_t step() {
        now += 16.0;
        view.tick(state, now);
        auto target = frame->as_mut();
        return view.render(state, target).size();
    }
    ondrel_test::FakeLink::Log log;
    EditorState state;
    EditorView view;
    std::optional<raster::Pixmap> frame;
    double now = 1000.0;
};

void BM_IdleTick(benchmark::State& bs) {
    Editor e(bs.range(0) != 0);
    std::size_t painted = 0;
    for (auto _ : bs) painted += e.step();
    if (painted != 0) bs.SkipWithError("an idle tick painted");
}
BENCHMARK(BM_IdleTick)->ArgName("instrument")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One host automation value per tick on a parameter bound to a knob, alternating between two values.
void BM_TickWithOneHostChange(benchmark::State& bs) {
    const bool instrument = bs.range(0) != 0;
    Editor e(instrument);
    const std::uint32_t param = instrument ? 19u : std::uint32_t{ondrel_test::CUTOFF};  // L1 Cutoff / the tiny cutoff
    const auto& spec = e.state.model().specs()[param];
    bool high = false;
    std::size_t painted = 0;
    for (auto _ : bs) {
        high = !high;
        e.log.host.emplace_back(param, spec.denormalize(high ? 0.7f : 0.3f));
        painted += e.step();
    }
    if (painted == 0) bs.SkipWithError("host changes painted nothing");
}
BENCHMARK(BM_TickWithOneHostChange)->ArgName("instrument")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
