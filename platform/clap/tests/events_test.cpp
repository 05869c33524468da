/*
 * Tests the event readers on hand-built host lists. InputEvents walks a clap_input_events,
 * skipping entries it cannot use and keeping times from going backwards; Batcher cuts that walk
 * into groups of events sharing a time, each with the frame range it renders; OutputEvents pushes
 * into a clap_output_events and counts refusals. RawList, LyingList and Sink play the host, and
 * each callback casts ctx back to its owning object.
 */
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clap/events.h"

namespace clap_abi {
namespace {

// A host's list of pointers exactly as given: null and malformed entries included.
class RawList {
public:
    explicit RawList(std::vector<const clap_event_header*> entries) : entries_(std::move(entries)) {}
    const clap_input_events* list() const { return &list_; }

private:
    static std::uint32_t size(const clap_input_events* l) {
        return static_cast<std::uint32_t>(static_cast<RawList*>(l->ctx)->entries_.size());
    }
    static const clap_event_header* get(const clap_input_events* l, std::uint32_t i) {
        // at() throws past the end, so any get beyond the entries fails the test instead of
        // reading stray memory.
        return static_cast<RawList*>(l->ctx)->entries_.at(i);
    }
    std::vector<const clap_event_header*> entries_;
    clap_input_events list_{.ctx = this, .size = &RawList::size, .get = &RawList::get};
};

clap_event_note note_on(std::uint32_t time, std::int16_t key) {
    return make_note(CLAP_EVENT_NOTE_ON, time, 0, 0, key, 1.0);
}

std::vector<std::pair<std::uint32_t, std::int16_t>> keys_and_times(const InputEvents& events) {
    std::vector<std::pair<std::uint32_t, std::int16_t>> out;
    for (const Event e : events) {
        const auto* n = event_as<clap_event_note>(e.header);
        // A non-note event shows up as key -100, so a wrong event type stands out in the
        // comparison.
        out.emplace_back(e.time, n != nullptr ? n->key : -100);
    }
    return out;
}

TEST(EventsTest, MalformedEntriesAreSkipped) {
    const auto a = note_on(0, 60);
    auto short_note = note_on(1, 61);
    short_note.header.size = sizeof(clap_event_header);  // a note cut to its header
    auto foreign = note_on(2, 62);
    foreign.header.space_id = 7;  // another event space: layout unknown to us
    clap_event_header unknown_type{.size = 64, .time = 3, .space_id = 0, .type = 99, .flags = 0};
    alignas(8) unsigned char bytes[64] = {};
    const auto b = note_on(4, 64);
    std::memcpy(bytes + 8, &b, sizeof b);
    // An address 4 bytes into an 8-aligned buffer, so this header pointer is only 4-byte aligned.
    const auto* misaligned = reinterpret_cast<const clap_event_header*>(bytes + 4);
    const auto c = note_on(5, 65);

    RawList raw({&a.header, &short_note.header, &foreign.header, &unknown_type, misaligned, &c.header});
    const InputEvents events(raw.list());
    EXPECT_EQ(events.raw_size(), 6u);
    const std::vector<std::pair<std::uint32_t, std::int16_t>> expected{{0, 60}, {5, 65}};
    // raw_size counts all six entries, but the walk yields only a and c, the well-formed, aligned
    // notes in space 0 with a known type.
    EXPECT_EQ(keys_and_times(events), expected);

    // A null entry is where the host's list ends, whatever it counted.
    RawList cut({&a.header, nullptr, &c.header});
    // The null second entry ends the walk, so c after it is never seen.
    EXPECT_EQ(keys_and_times(InputEvents(cut.list())), (std::vector<std::pair<std::uint32_t, std::int16_t>>{{0, 60}}));
}

TEST(EventsTest, TimesNeverGoBackwards) {
    const auto a = note_on(10, 1);
    const auto b = note_on(4, 2);  // out of order: treated as at 10
    const auto c = note_on(12, 3);
    RawList raw({&a.header, &b.header, &c.header});
    // b keeps its place in the order but takes the time of a, which comes before it.
    const std::vector<std::pair<std::uint32_t, std::int16_t>> expected{{10, 1}, {10, 2}, {12, 3}};
    EXPECT_EQ(keys_and_times(InputEvents(raw.list())), expected);
    EXPECT_EQ(b.header.time, 4u);  // the host's event is left alone
}

// A list that announces `claimed` entries and gives `real` notes (key = index, time = index / 4),
// then either nothing (null) or the last note again for every index; it counts the calls of get.
struct LyingList {
    std::uint32_t claimed;
    std::uint32_t real;
    bool repeats;
    // Filled by the test after construction; notes.back() is what a repeating list returns for
    // every index past real.
    std::vector<clap_event_note> notes{};
    // mutable because get reaches the object only through a const LyingList pointer.
    mutable std::uint64_t gets = 0;
    clap_input_events list{.ctx = this,
                           .size = [](const clap_input_events* l) { return static_cast<LyingList*>(l->ctx)->claimed; },
                           .get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                               const auto* self = static_cast<const LyingList*>(l->ctx);
                               ++self->gets;
                               if (i < self->real) return &self->notes[i].header;
                               return self->repeats ? &self->notes.back().header : nullptr;
                           }};
};

TEST(EventsTest, TheWalkEndsAtTheFirstMissingEntryOrTheCap) {
    struct Case {
        const char* what;
        std::uint32_t claimed, real;
        bool repeats;
        std::uint32_t events;  // seen by a whole walk
    };
    constexpr std::uint32_t most = 0xFFFFFFFFu;
    // The first case stops at the null after 20 entries although 2^32 - 2 were announced; the
    // second never returns null, so only MAX_INPUT_EVENTS stops it; the third would keep answering
    // but stops at its count of 8.
    const Case cases[] = {
        {"20 events under a count of 2^32 - 2", most - 1, 20, false, 20},
        {"the same event forever", most, 1, true, MAX_INPUT_EVENTS},
        {"no more than the count", 8, 8, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LyingList lying{.claimed = c.claimed, .real = c.real, .repeats = c.repeats};
        for (std::uint32_t i = 0; i < c.real; ++i)
            lying.notes.push_back(note_on(i / 4, static_cast<std::int16_t>(i % 128)));
        const InputEvents events(&lying.list);
        std::uint32_t seen = 0;
        for (const Event e : events) seen += e.header != nullptr ? 1 : 0;
        EXPECT_EQ(seen, c.events);
        std::uint32_t batched = 0;
        Batcher batcher(events);
        Batch batch;
        // Every event of every batch is counted, so the batched total must equal the plain walk's.
        while (batcher.next(batch))
            for (const Event e : batch) batched += e.header != nullptr ? 1 : 0;
        EXPECT_EQ(batched, c.events);
        // Both walks together read each entry a few times, never far beyond where the list ends.
        EXPECT_LE(lying.gets, 8u * (c.events + 1u));
    }
}

TEST(EventsTest, MissingListOrCallbacksIsEmpty) {
    EXPECT_EQ(InputEvents(nullptr).raw_size(), 0u);
    // A list that has a size but no get must read as empty, even though size claims 5.
    clap_input_events no_get{.ctx = nullptr, .size = [](const clap_input_events*) { return 5u; }, .get = nullptr};
    const InputEvents events(&no_get);
    EXPECT_EQ(events.raw_size(), 0u);
    EXPECT_TRUE(events.begin() == events.end());
}

TEST(EventsTest, EventAsChecksTypeAndSize) {
    const auto v = make_param_value(3, 9, 0.5);
    EXPECT_NE(event_as<clap_event_param_value>(&v.header), nullptr);
    EXPECT_EQ(event_as<clap_event_note>(&v.header), nullptr);
    EXPECT_EQ(event_as<clap_event_param_value>(nullptr), nullptr);
    const auto g = make_gesture(false, 0, 9);
    EXPECT_EQ(g.header.type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_NE(event_as<clap_event_param_gesture>(&g.header), nullptr);
    // The 24-byte size matches the sizeof(clap_event_midi) pinned in abi_test.
    const auto m = make_midi(0, 0, 0x90, 60, 100);
    const auto* mm = event_as<clap_event_midi>(&m.header);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->data[0], 0x90);
    EXPECT_EQ(m.header.size, 24u);
}

struct BatchView {
    std::uint32_t begin;
    std::uint32_t end;
    std::vector<std::int16_t> keys;
    bool operator==(const BatchView&) const = default;
};

std::vector<BatchView> batches(const InputEvents& events, std::uint32_t frames) {
    std::vector<BatchView> out;
    Batcher batcher(events);
    Batch batch;
    while (batcher.next(batch)) {
        // The range runs from the batch's start to the next batch's start, clamped to frames.
        BatchView v{batch.range(frames).begin, batch.range(frames).end, {}};
        for (const Event e : batch) {
            // A batch holds events of a single time, and that time is its start.
            EXPECT_EQ(e.time, batch.start());
            v.keys.push_back(event_as<clap_event_note>(e.header)->key);
        }
        out.push_back(v);
    }
    return out;
}

TEST(EventsTest, BatchesCoverTheBlockWithoutGaps) {
    const auto a = note_on(10, 1);
    const auto b = note_on(10, 2);
    const auto c = note_on(63, 3);
    const auto d = note_on(80, 4);  // beyond the block: applied, renders nothing
    RawList raw({&a.header, &b.header, &c.header, &d.header});
    // For 64 frames: nothing happens before 10, so [0, 10) renders with no events; keys 1 and 2
    // share 10 and render up to 63; key 3 renders [63, 64); key 4 at 80 lies past the block and
    // gets the empty range [64, 64).
    const std::vector<BatchView> expected{{0, 10, {}}, {10, 63, {1, 2}}, {63, 64, {3}}, {64, 64, {4}}};
    EXPECT_EQ(batches(InputEvents(raw.list()), 64), expected);
}

TEST(EventsTest, EventsAtFrameZeroJoinTheFirstBatch) {
    const auto a = note_on(0, 1);
    const auto b = note_on(0, 2);
    RawList raw({&a.header, &b.header});
    // Events at frame 0 open the first batch, so no empty [0, 0) batch comes before them; an empty
    // list still gives one batch spanning the whole block.
    const std::vector<BatchView> expected{{0, 32, {1, 2}}};
    EXPECT_EQ(batches(InputEvents(raw.list()), 32), expected);
    RawList empty({});
    EXPECT_EQ(batches(InputEvents(empty.list()), 32), (std::vector<BatchView>{{0, 32, {}}}));
}

// An output list that takes `capacity` events and keeps copies of their headers.
struct Sink {
    std::vector<clap_event_header> pushed{};
    std::size_t capacity = 0;
    clap_output_events list{.ctx = this, .try_push = [](const clap_output_events* l, const clap_event_header* h) {
                                auto* self = static_cast<Sink*>(l->ctx);
                                // Refuses once `capacity` events are held; with capacity 0 every
                                // push fails.
                                if (self->pushed.size() >= self->capacity) return false;
                                // Copies only the header, so type and size stay readable after the
                                // pushed temporary is gone.
                                self->pushed.push_back(*h);
                                return true;
                            }};
};

TEST(EventsTest, OutputPusherCountsRefusals) {
    Sink sink{.capacity = 1};
    OutputEvents out(&sink.list);
    EXPECT_TRUE(out.try_push(make_gesture(true, 0, 5)));
    EXPECT_FALSE(out.try_push(make_param_value(0, 5, 1.0)));
    // The refusal is counted by OutputEvents; the sink only holds what it accepted.
    EXPECT_EQ(out.dropped(), 1u);
    ASSERT_EQ(sink.pushed.size(), 1u);
    EXPECT_EQ(sink.pushed[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(sink.pushed[0].size, sizeof(clap_event_param_gesture));

    // With no host list every push fails and is still counted as dropped.
    OutputEvents none(nullptr);
    EXPECT_FALSE(none.try_push(make_gesture(false, 0, 5)));
    EXPECT_EQ(none.dropped(), 1u);
}

}  // namespace
}  // namespace clap_abi
