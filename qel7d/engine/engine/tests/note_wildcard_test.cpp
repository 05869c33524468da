// Note-offs and chokes for every key, every channel or both ("all notes off"), and chokes ending
// their voices at once.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "qel7d/engine/engine/tests/fixture.h"

namespace qel7d_engine::testing {
namespace {

using params::ParamId;
using NoteEvent = ondrel_bridge::note::NoteEvent;
using Note = std::pair<int, int>;  // channel, key
constexpr std::uint8_t ANY = NoteEvent::ANY;

class NoteWildcardTest : public AdapterTest {
protected:
    NoteWildcardTest() {
        // Long releases: anything still sounding after a short render was released, not ended.
        adapter_.set_param(layer_id(0, ParamId::ENV1_RELEASE), 10.0f);
        adapter_.set_param(layer_id(0, ParamId::ENV2_RELEASE), 10.0f);
        play_notes({64});
    }
    // Starts every note of NOTES and renders `frames`.
    void play_notes(std::initializer_list<std::size_t> frames) {
        for (const auto& [ch, key] : NOTES)
            note_on(static_cast<std::uint8_t>(key), 0.8f, static_cast<std::uint8_t>(ch));
        render(frames);
    }
    // (channel, key) of the voices of layer 1 that are gated, or merely sounding.
    std::set<Note> voices(bool gated) {
        const auto& v = engine().synth(0).voices();
        std::set<Note> out;
        for (std::size_t i = 0; i < v.active().size(); ++i)
            if (v.active()[i] != 0 && (!gated || v.gate()[i] != 0)) out.insert({v.channel()[i], v.key()[i]});
        return out;
    }
    static constexpr Note NOTES[] = {{0, 60}, {0, 64}, {1, 60}, {2, 67}};
};

struct Case {
    const char* name;
    std::uint8_t channel, key;
    std::set<Note> left;  // the notes the event does not match
};
const Case CASES[] = {
    {"one note", 0, 60, {{0, 64}, {1, 60}, {2, 67}}},
    {"every key of channel 0", 0, ANY, {{1, 60}, {2, 67}}},
    {"key 60 on every channel", ANY, 60, {{0, 64}, {2, 67}}},
    {"everything", ANY, ANY, {}},
    {"a channel with no notes", 5, ANY, {{0, 60}, {0, 64}, {1, 60}, {2, 67}}},
};

TEST_F(NoteWildcardTest, NoteOffReleasesTheMatchingNotes) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        adapter_.reset();
        play_notes({256});
        adapter_.note(NoteEvent::note_off(c.channel, c.key, 0.0f));
        EXPECT_EQ(voices(true), c.left);
        render({4800});  // 100 ms: the released notes are still in their 10 s release
        EXPECT_EQ(voices(false).size(), 4u);
    }
}

TEST_F(NoteWildcardTest, ChokeEndsTheMatchingVoicesAtOnce) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        adapter_.reset();
        play_notes({256});
        adapter_.note(NoteEvent::choke(c.channel, c.key));
        EXPECT_EQ(voices(true), c.left);
        render({480});  // 10 ms: past the voice-end fade
        EXPECT_EQ(voices(false), c.left);
    }
}

TEST_F(NoteWildcardTest, PedalHoldsAWildcardNoteOffButNotAChoke) {
    cc(64, 127);
    adapter_.note(NoteEvent::note_off(ANY, ANY, 0.0f));
    EXPECT_EQ(voices(true).size(), 4u);
    cc(64, 0);
    EXPECT_TRUE(voices(true).empty());

    adapter_.reset();
    note_on(60);
    cc(64, 127);
    adapter_.note(NoteEvent::choke(ANY, ANY));
    render({480});
    EXPECT_TRUE(voices(false).empty());
    cc(64, 0);
    EXPECT_TRUE(voices(false).empty());
}

TEST_F(NoteWildcardTest, SoloStackAndArpeggiatorKeysAreReleased) {
    adapter_.set_param(layer_id(0, ParamId::VOICE_MODE), 1.0f);
    adapter_.reset();
    note_on(60);
    note_on(64);
    adapter_.note(NoteEvent::note_off(ANY, ANY, 0.0f));
    EXPECT_TRUE(voices(true).empty());
    EXPECT_EQ(engine().synth(0).voices().solo_held_count(), 0u);

    adapter_.set_param(bridge::FIRST_ARP_ID, 1.0f);  // layer 1 arpeggiator on
    note_on(60, 0.8f, 3);
    note_on(64, 0.8f, 4);
    EXPECT_EQ(engine().arp(0).held_count(), 2u);
    adapter_.note(NoteEvent::note_off(ANY, 64, 0.0f));
    EXPECT_TRUE(engine().arp(0).holds_down(3, 60));
    EXPECT_FALSE(engine().arp(0).holds_down(4, 64));
    adapter_.note(NoteEvent::note_off(3, ANY, 0.0f));
    EXPECT_EQ(engine().arp(0).held_count(), 0u);
}

TEST_F(NoteWildcardTest, NoteOnWithAWildcardStartsNothing) {
    adapter_.reset();
    adapter_.note(NoteEvent::note_on(ANY, 60, 1.0f));
    adapter_.note(NoteEvent::note_on(0, ANY, 1.0f));
    EXPECT_TRUE(voices(false).empty());
}

}  // namespace
}  // namespace qel7d_engine::testing
