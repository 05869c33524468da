// The instrument's editor: building its editor state (the 240 bindings made and attached, the
// matrix pages and live views registered) as the shell does once per plug-in instance.
#include <benchmark/benchmark.h>

#include "ondrel/tests/fixture.h"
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

}  // namespace
