#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/vst3/process_events.h"

// Cost of turning one VST3 process call's event list and parameter changes into the pieces the
// CLAP side takes: a usual block, and blocks with far more notes than one piece holds.
namespace {

using namespace vst3_face;

// Frames per block; note offsets are spread over this range, and the parameter points use its
// first, middle and last frame.
constexpr int32 BLOCK = 256;

// A host's list of note-ons spread evenly over the block, in time order.
struct Notes final : IEventList {
    // Note i sits at frame i*BLOCK/count, worked out in 64 bits before narrowing. With 4 notes
    // that gives 0, 64, 128 and 192. With 4096 notes each frame gets 16 notes in a row.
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
    // The objects live on the benchmark's stack, so reference counts are fixed at 1 and nothing is
    // ever released.
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    // Copies the stored event out, so reading never uses up the list; an index outside the list
    // gets kInvalidArgument.
    tresult getEvent(int32 index, Event& e) override {
        if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event&) override { return kResultFalse; }
    std::vector<Event> events;
};

// A host's automation of one parameter: a few points in time order.
struct Points final : IParamValueQueue {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(offsets.size()); }
    // Point values are 0.25*(index+1), so three points give 0.25, 0.5 and 0.75.
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || static_cast<std::size_t>(index) >= offsets.size()) return kInvalidArgument;
        offset = offsets[static_cast<std::size_t>(index)];
        value = 0.25 * (index + 1);
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    ParamID id = 0;
    std::vector<int32> offsets;
};

struct Changes final : IParameterChanges {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    // Returns a pointer into the vector, which stays valid only while queues is not resized.
    IParamValueQueue* getParameterData(int32 index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size()) return nullptr;
        return &queues[static_cast<std::size_t>(index)];
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    std::vector<Points> queues;
};

// A plug-in's parameters: 256 of them, ids from 0, every fifth stepped.
constexpr std::uint32_t PARAMS = 256;
// Parameter ids equal their index, 0 to 255.
std::uint32_t param_count(const clap_abi::clap_plugin*) { return PARAMS; }
// The memset zeroes every field that is not set below, so minimum and default are 0. Indices
// divisible by 5 are stepped with a maximum of 7; all the others run 0 to 1.
bool param_info(const clap_abi::clap_plugin*, std::uint32_t index, clap_abi::clap_param_info* info) {
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->max_value = index % 5 == 0 ? 7.0 : 1.0;
    if (index % 5 == 0) info->flags = clap_abi::CLAP_PARAM_IS_STEPPED;
    return true;
}

// A cutter and its queue sized as the face sizes them, and a block of BLOCK frames of the lists given.
struct Cutting {
    // Capacity is reserved up front, so that growth happens here and not inside the timed loop.
    Cutting(const ParamTable& params, IEventList* events, IParameterChanges* changes) {
        queue.reserve(4096);
        cutter.reserve(BLOCK, params);
        data.numSamples = BLOCK;
        data.inputEvents = events;
        data.inputParameterChanges = changes;
    }
    EventQueue queue;
    BlockCutter cutter;
    ProcessData data{};
};

// A usual block: 4 notes, and 16 parameters automated with 3 points each.
void BM_CutNormalBlock(benchmark::State& state) {
    const clap_abi::clap_plugin plugin{};
    clap_abi::clap_plugin_params ext{};
    ext.count = &param_count;
    ext.get_info = &param_info;
    // The plugin struct is all zeros; only the two callbacks in ext feed the table.
    const ParamTable params(&plugin, &ext);
    Notes notes(4);
    Changes changes;
    changes.queues.resize(16);
    for (std::size_t q = 0; q < changes.queues.size(); ++q) {
        // Ids 0, 7, … 105 all lie inside the 256-parameter table. Queues 0, 5, 10 and 15 (ids 0,
        // 35, 70 and 105) land on stepped parameters.
        changes.queues[q].id = static_cast<ParamID>(q * 7);
        changes.queues[q].offsets = {0, BLOCK / 2, BLOCK - 1};
    }
    Cutting c(params, &notes, &changes);
    // These are references into c, so the loop works on the same queue, cutter and data.
    auto& [queue, cutter, data] = c;
    for (auto _ : state) {
        cutter.begin(data, params);
        BlockCutter::Piece piece;
        std::uint32_t times = 0;
        // Summing each piece's event times keeps the queue's contents in use.
        while (cutter.next(params, queue, piece)) {
            for (std::uint32_t i = 0; i < queue.size(); ++i) times += queue.get(i)->time;
        }
        benchmark::DoNotOptimize(times);
    }
    // 52 items are counted: 4 notes plus 16 queues of 3 points.
    state.SetItemsProcessed(state.iterations() * 52);
}
BENCHMARK(BM_CutNormalBlock);

void BM_CutDenseBlock(benchmark::State& state) {
    Notes notes(static_cast<int32>(state.range(0)));
    // A default table and no parameter changes mean only the notes are cut.
    const ParamTable params;
    Cutting c(params, &notes, nullptr);
    auto& [queue, cutter, data] = c;
    for (auto _ : state) {
        cutter.begin(data, params);
        BlockCutter::Piece piece;
        std::uint32_t keys = 0, frames = 0;
        while (cutter.next(params, queue, piece)) {
            for (std::uint32_t i = 0; i < queue.size(); ++i)
                keys +=
                    static_cast<std::uint32_t>(reinterpret_cast<const clap_abi::clap_event_note*>(queue.get(i))->key);
            // Piece lengths are added up across the whole block.
            frames += piece.frames;
        }
        benchmark::DoNotOptimize(keys);
        benchmark::DoNotOptimize(frames);
    }
    // One item is counted per note.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CutDenseBlock)->Arg(4096)->Arg(65536)->Arg(262144)->Arg(1048576)->Unit(benchmark::kMillisecond);

}  // namespace
