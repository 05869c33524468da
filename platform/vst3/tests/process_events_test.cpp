#include "platform/vst3/process_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "base/testing/alloc_count.h"

namespace vst3_face {
namespace {

// Host lists that hold what a test puts in them and count what the face asks them for.
struct HostEvents final : IEventList {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return static_cast<int32>(events.size()) + beyond; }
    tresult getEvent(int32 index, Event& e) override {
        ++asked;
        if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event&) override { return kResultFalse; }
    // A note-on whose note id is its index in the list.
    void note(int32 offset) {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.pitch = 60;
        e.noteOn.velocity = 1.0f;
        e.noteOn.noteId = static_cast<int32>(events.size());
        events.push_back(e);
    }
    std::vector<Event> events;
    int32 beyond = 0;  // entries announced beyond those held
    std::int64_t asked = 0;
};

struct HostQueue final : IParamValueQueue {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()) + beyond; }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override {
        ++*asked;
        if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return kInvalidArgument;
        offset = points[static_cast<std::size_t>(index)];
        value = static_cast<double>(index) / 16383.0;  // the point's index comes back as the bend
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    ParamID id = 0;
    std::vector<int32> points;  // offsets
    int32 beyond = 0;
    std::int64_t* asked = nullptr;
};

// Pitch-bend queues of the MIDI-mapping parameters, one per channel.
struct HostChanges final : IParameterChanges {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override {
        ++asked;
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size()) return nullptr;
        return &queues[static_cast<std::size_t>(index)];
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    HostQueue& bend(int channel) {
        queues.emplace_back();
        queues.back().id = midi_param_id(channel, MidiSlot::PitchBend);
        queues.back().asked = &asked;
        return queues.back();
    }
    std::vector<HostQueue> queues;  // reserved by the test: the queues point at `asked`
    std::int64_t asked = 0;
};

// An event as the CLAP side got it: its frame in the block, and which entry of the host's it was
// (a note's id; a bend's channel and point).
struct Got {
    std::uint32_t frame;
    int channel;  // -1 for a note
    int entry;
    bool operator==(const Got&) const = default;
};

struct Cut {
    std::vector<BlockCutter::Piece> pieces;
    std::vector<std::uint32_t> sizes;  // events of each piece
    std::vector<Got> events;
};

Cut cut(const ProcessData& data, std::uint32_t capacity, std::uint32_t max_frames) {
    const ParamTable params;  // no CLAP parameters; the MIDI-mapping ones
    EventQueue queue;
    queue.reserve(capacity);
    BlockCutter cutter;
    cutter.reserve(max_frames, params);
    Cut out;
    cutter.begin(data, params);
    BlockCutter::Piece piece;
    while (cutter.next(params, queue, piece)) {
        out.pieces.push_back(piece);
        out.sizes.push_back(queue.size());
        for (std::uint32_t i = 0; i < queue.size(); ++i) {
            const clap_abi::clap_event_header* h = queue.get(i);
            if (h->type == clap_abi::CLAP_EVENT_NOTE_ON) {
                const auto* note = reinterpret_cast<const clap_abi::clap_event_note*>(h);
                out.events.push_back({piece.start + h->time, -1, note->note_id});
            } else {
                const auto* midi = reinterpret_cast<const clap_abi::clap_event_midi*>(h);
                out.events.push_back({piece.start + h->time, midi->data[0] & 15, midi->data[1] | midi->data[2] << 7});
            }
        }
    }
    return out;
}

ProcessData block(int32 frames, HostEvents* events, HostChanges* changes) {
    ProcessData d{};
    d.numSamples = frames;
    d.inputEvents = events;
    d.inputParameterChanges = changes;
    return d;
}

// What the pieces must add up to: every event once, by frame, equal frames in the order of the
// lists (parameter queues in turn, then the event list); pieces that tile the block (none for a
// flush), no fuller than the queue, and without frames only when one frame fills the queue.
void expect_whole(const Cut& c, HostEvents& events, HostChanges& changes, int32 frames, std::uint32_t capacity) {
    const int32 last = std::max(frames - 1, 0);
    std::vector<Got> want;
    for (std::size_t q = 0; q < changes.queues.size(); ++q) {
        const auto& points = changes.queues[q].points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto frame = static_cast<std::uint32_t>(std::clamp<int32>(points[i], 0, last));
            want.push_back({frame, static_cast<int>(q % MIDI_CHANNELS), static_cast<int>(i)});
        }
    }
    for (const Event& e : events.events) {
        const auto frame = static_cast<std::uint32_t>(std::clamp<int32>(e.sampleOffset, 0, last));
        want.push_back({frame, -1, e.noteOn.noteId});
    }
    std::stable_sort(want.begin(), want.end(), [](const Got& a, const Got& b) { return a.frame < b.frame; });
    ASSERT_EQ(c.events.size(), want.size());
    EXPECT_TRUE(c.events == want);

    std::uint32_t rendered = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        ASSERT_EQ(c.pieces[i].start, rendered);
        ASSERT_LE(c.sizes[i], capacity);
        if (frames > 0 && c.pieces[i].frames == 0) {
            ASSERT_EQ(c.sizes[i], capacity) << "piece " << i;
        }
        rendered += c.pieces[i].frames;
    }
    EXPECT_EQ(rendered, static_cast<std::uint32_t>(frames));
}

// However many pieces a block takes, the face asks the host once for each entry of its lists, and
// nothing on the way allocates.
TEST(BlockCutterTest, EachEntryOfTheHostsListsIsAskedForOnce) {
    constexpr int32 FRAMES = 256;
    constexpr std::uint32_t CAPACITY = 4096;
    struct Case {
        const char* what;
        int32 notes;   // spread evenly over the block
        int32 queues;  // pitch-bend queues, one per channel
        int32 points;  // per queue, spread evenly over the block
    };
    const Case cases[] = {
        {"4,096 notes", 4096, 0, 0},
        {"65,536 notes", 65536, 0, 0},
        {"262,144 notes", 262144, 0, 0},
        {"16 queues of 16,384 points", 0, 16, 16384},
        {"65,536 notes and 16 queues of 4,096 points", 65536, 16, 4096},
    };
    ASSERT_EQ(base::testing::allocations_in([] { ::operator delete(::operator new(8)); }), 1u);  // it counts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostEvents events;
        for (int32 i = 0; i < c.notes; ++i) events.note(static_cast<int32>(std::int64_t{i} * FRAMES / c.notes));
        HostChanges changes;
        changes.queues.reserve(static_cast<std::size_t>(c.queues));
        for (int32 q = 0; q < c.queues; ++q) {
            HostQueue& queue = changes.bend(q);
            for (int32 i = 0; i < c.points; ++i)
                queue.points.push_back(static_cast<int32>(std::int64_t{i} * FRAMES / c.points));
        }
        const ProcessData d = block(FRAMES, &events, &changes);
        const Cut c1 = cut(d, CAPACITY, FRAMES);
        EXPECT_EQ(events.asked, c.notes);
        EXPECT_EQ(changes.asked, c.queues + std::int64_t{c.queues} * c.points);
        expect_whole(c1, events, changes, FRAMES, CAPACITY);

        // Again, counting allocations: storage is all sized before.
        const ParamTable params;
        EventQueue queue;
        queue.reserve(CAPACITY);
        BlockCutter cutter;
        cutter.reserve(FRAMES, params);
        const std::size_t allocations = base::testing::allocations_in([&] {
            cutter.begin(d, params);
            BlockCutter::Piece piece;
            while (cutter.next(params, queue, piece)) {
            }
        });
        EXPECT_EQ(allocations, 0u);
    }
}

// A block whose entries all fit is one piece in the order of the lists, however the host lists
// them: read list after list when the counts the host announces fit, merged when they do not
// (more announced than held, more queues than there are parameters).
TEST(BlockCutterTest, ABlockThatFitsIsOnePieceInTheOrderOfTheLists) {
    constexpr int32 FRAMES = 64;
    struct Case {
        const char* what;
        int32 queues;  // pitch-bend queues, channels in turn
        int32 points;  // per queue
        int32 notes;
        std::uint32_t capacity;
        bool shuffled;  // offsets in any order, some beyond the block
        int32 beyond;   // entries each list announces beyond those it holds
        std::size_t pieces;
    };
    const Case cases[] = {
        {"lists in time order", 16, 3, 4, 4096, false, 0, 1},
        {"lists out of order", 16, 5, 40, 4096, true, 0, 1},
        {"as many entries as fit", 16, 3, 4, 52, true, 0, 1},
        {"one entry more than fits", 16, 3, 4, 51, false, 0, 2},
        {"counts beyond what the host holds", 4, 5, 10, 4096, true, 3, 1},
        {"counts beyond what fits, entries that fit", 4, 5, 10, 32, true, 3, 1},
        {"a parameter in more queues than there are parameters", 70, 2, 4, 4096, true, 0, 1},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto offset = [&](int32 i, int32 n) {
            if (!c.shuffled) return static_cast<int32>(std::int64_t{i} * FRAMES / n);
            return std::uniform_int_distribution<int32>(-2, FRAMES + 2)(random);
        };
        HostEvents events;
        for (int32 i = 0; i < c.notes; ++i) events.note(offset(i, c.notes));
        events.beyond = c.beyond;
        HostChanges changes;
        changes.queues.reserve(static_cast<std::size_t>(c.queues));
        for (int32 q = 0; q < c.queues; ++q) {
            HostQueue& queue = changes.bend(q % MIDI_CHANNELS);
            for (int32 i = 0; i < c.points; ++i) queue.points.push_back(offset(i, c.points));
            queue.beyond = c.beyond;
        }
        const Cut got = cut(block(FRAMES, &events, &changes), c.capacity, FRAMES);
        EXPECT_EQ(got.pieces.size(), c.pieces);
        expect_whole(got, events, changes, FRAMES, c.capacity);
        // Each entry once, and one past the end of a list that announces more.
        const int32 past = c.beyond > 0 ? 1 : 0;
        EXPECT_EQ(events.asked, c.notes + past);
        EXPECT_EQ(changes.asked, c.queues + std::int64_t{c.queues} * (c.points + past));
    }
}

// Small queues show where pieces end: before a frame whose events do not all fit, and without
// frames while one frame holds more than fit.
TEST(BlockCutterTest, PiecesEndBeforeTheFrameThatDoesNotFit) {
    using Piece = BlockCutter::Piece;
    struct Case {
        const char* what;
        std::vector<int32> notes;   // offsets, in list order
        std::vector<int32> points;  // offsets of one pitch-bend queue
        int32 frames;
        std::uint32_t max_frames;
        std::vector<Piece> pieces;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        {"a frame that fills the queue", {0, 0, 1, 1, 1, 3}, {}, 8, 8, {{0, 1}, {1, 7}}, {2, 4}},
        {"one frame holding more than fit", {2, 2, 2, 2, 2, 2}, {}, 4, 4, {{0, 2}, {2, 0}, {2, 2}}, {0, 4, 2}},
        {"points and notes on one frame", {0, 0, 0}, {0, 0, 0}, 4, 4, {{0, 0}, {0, 4}}, {4, 2}},
        {"a block longer than the maximum", {1, 5, 9}, {}, 12, 4, {{0, 4}, {4, 4}, {8, 4}}, {1, 1, 1}},
        {"a flush", {0, 0, 0, 0, 0}, {0}, 0, 4, {{0, 0}, {0, 0}}, {4, 2}},
        {"a block listed out of order", {2, 0}, {2, 0}, 4, 4, {{0, 4}}, {4}},
        {"offsets beyond the block", {-5, 100}, {}, 4, 4, {{0, 4}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostEvents events;
        for (int32 offset : c.notes) events.note(offset);
        HostChanges changes;
        changes.queues.reserve(1);
        if (!c.points.empty()) changes.bend(0).points = c.points;
        const Cut got = cut(block(c.frames, &events, &changes), 4, c.max_frames);
        ASSERT_EQ(got.pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(got.pieces[i].start, c.pieces[i].start) << "piece " << i;
            EXPECT_EQ(got.pieces[i].frames, c.pieces[i].frames) << "piece " << i;
            EXPECT_EQ(got.sizes[i], c.sizes[i]) << "piece " << i;
        }
        expect_whole(got, events, changes, c.frames, 4);
        EXPECT_EQ(events.asked, static_cast<std::int64_t>(c.notes.size()));
    }
}

// Once the block has more events than fit, an entry listed after later ones can no longer be
// sorted in: it lands on the first frame not rendered yet, never before its own, and is not lost.
TEST(BlockCutterTest, AnEntryListedLateInADenseBlockLandsOnTheNextFrameLeft) {
    HostEvents events;
    for (int32 offset : {3, 3, 3, 1, 6}) events.note(offset);
    HostChanges changes;
    const Cut got = cut(block(8, &events, &changes), 2, 8);
    const std::vector<Got> want{{3, -1, 0}, {3, -1, 1}, {3, -1, 2}, {3, -1, 3}, {6, -1, 4}};
    EXPECT_TRUE(got.events == want);
    EXPECT_EQ(events.asked, 5);
}

}  // namespace
}  // namespace vst3_face
