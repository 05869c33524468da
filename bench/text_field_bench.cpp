// A press in the kit's text field, which puts the caret at the boundary nearest the pointer: a
// field holding its full limit of wide letters, and one given a far longer starting text (an
// imported preset's name line has no length limit). Goal: at most 0.2 ms per press.
#include <string>

#include <benchmark/benchmark.h>

#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/textfield.h"

namespace {

namespace raw = ondrel_core::input::raw;

void BM_PressInATextField(benchmark::State& bench) {
    ondrel_test::FakeLink::Log log;
    auto state = ondrel_test::make_state(log);
    auto context = state.panel_context();
    std::string text;
    for (long i = 0; i < bench.range(0); ++i) text += "W";
    ondrel::textfield::TextField field({10, 10, 300, 20}, std::move(text),
                                       [](std::string, auto&) { return ondrel::panel::Reply{}; });
    // Alternately near the right and the left edge, so the field scrolls both ways.
    float x = 305.0f;
    for (auto _ : bench) {
        field.input(raw::Press{{}, {x, 20}}, 0, context);
        field.input(raw::Release{{}, {x, 20}}, 0, context);
        x = x > 100.0f ? 14.0f : 305.0f;
        benchmark::DoNotOptimize(field.caret());
    }
}
BENCHMARK(BM_PressInATextField)->Arg(64)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
