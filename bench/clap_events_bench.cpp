/*
 * Times how the platform's event wrappers split a host's note list into batches. A List stands in
 * for the host, serving a vector of note-on events through the ABI's size and get callbacks.
 * InputEvents wraps that table, and Batcher hands out one Batch at a time. For each batch the loop
 * sums every event's key, plus the frame span range(512) reports, so neither pass can be optimised
 * away.
 */
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/clap/events.h"

// Cost of walking a host's event list in batches, as every process call does.
namespace {

using namespace clap_abi;

struct List {
    std::vector<clap_event_note> notes;
    // Both callbacks find the List again through ctx, which is this, so a List must stay where it
    // was built: a copy's table would still read the original's notes.
    clap_input_events table{.ctx = this,
                            .size =
                                [](const clap_input_events* l) {
                                    return static_cast<std::uint32_t>(static_cast<List*>(l->ctx)->notes.size());
                                },
                            .get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                                return &static_cast<List*>(l->ctx)->notes[i].header;
                            }};
};

void BM_BatchEvents(benchmark::State& state) {
    List list;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (std::uint32_t i = 0; i < count; ++i) {
        list.notes.push_back(
            make_note(CLAP_EVENT_NOTE_ON, i * 512 / count / 2 * 2, 0, 0, static_cast<std::int16_t>(i % 128), 1.0));
    }
    for (auto _ : state) {
        const InputEvents events(&list.table);
        Batcher batcher(events);
        Batch batch;
        std::uint32_t keys = 0;
        std::uint32_t frames = 0;
        while (batcher.next(batch)) {
            for (const Event e : batch) keys += event_as<clap_event_note>(e.header)->key;
            frames += batch.range(512).end - batch.range(512).begin;
        }
        benchmark::DoNotOptimize(keys);
        benchmark::DoNotOptimize(frames);
    }
    // One item is one event, so the 0 case reports none and only measures an empty walk.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BatchEvents)->Arg(0)->Arg(16)->Arg(256);

}  // namespace
