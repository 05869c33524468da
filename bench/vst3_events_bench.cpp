#include <vector>

#include <benchmark/benchmark.h>

#include "platform/vst3/process_events.h"

// Cost of turning one VST3 process call's event list into the pieces the CLAP side takes, with
// far more notes in the block than one piece holds.
namespace {

using namespace vst3_face;

constexpr int32 BLOCK = 256;

// A host's list of note-ons spread evenly over the block, in time order.
struct Notes final : IEventList {
    explicit Notes(int32 count) : events(static_cast<std::size_t>(count)) {
        for (int32 i = 0; i < count; ++i) {
            Event& e = events[static_cast<std::size_t>(i)];
            e.type = Event::kNoteOnEvent;
            e.sampleOffset = static_cast<int32>(static_cast<std::int64_t>(i) * BLOCK / count);
            e.noteOn.pitch = static_cast<int16>(i % 128);
            e.noteOn.velocity = 1.0f;
            e.noteOn.noteId = -1;
        }
    }
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    tresult getEvent(int32 index, Event& e) override {
        if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event&) override { return kResultFalse; }
    std::vector<Event> events;
};

void BM_CutDenseBlock(benchmark::State& state) {
    Notes notes(static_cast<int32>(state.range(0)));
    const ParamTable params;
    EventQueue queue;
    queue.reserve(4096);
    BlockCutter cutter;
    cutter.reserve(BLOCK, params);
    ProcessData data{};
    data.numSamples = BLOCK;
    data.inputEvents = &notes;
    for (auto _ : state) {
        cutter.begin(data, params);
        BlockCutter::Piece piece;
        std::uint32_t keys = 0, frames = 0;
        while (cutter.next(params, queue, piece)) {
            for (std::uint32_t i = 0; i < queue.size(); ++i)
                keys +=
                    static_cast<std::uint32_t>(reinterpret_cast<const clap_abi::clap_event_note*>(queue.get(i))->key);
            frames += piece.frames;
        }
        benchmark::DoNotOptimize(keys);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CutDenseBlock)->Arg(4096)->Arg(65536)->Arg(262144)->Unit(benchmark::kMillisecond);

}  // namespace
