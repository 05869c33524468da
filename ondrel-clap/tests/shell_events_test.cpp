/*
 * Table-driven checks of how the shell turns CLAP input into engine input. Note and MIDI events
 * must become NoteEvent, parameter value events must become clamped (index, value) pairs, and the
 * transport must fill in defaults. Buffer widths must give the right pairing decision. In each
 * table row an empty expected result means the event must be dropped. Together the rows fix the
 * accepted ranges: port 0 or the -1 wildcard, channels 0 to 15, keys 0 to 127, and finite values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ondrel-clap/host_events.h"
#include "ondrel-clap/processor.h"
#include "testkit/params.h"

namespace {

using namespace clap_abi;
using ondrel_bridge::note::NoteEvent;
using ondrel_clap::note_event;

// Fixes the event time at 0, so the rows vary only type, port, channel, key and velocity.
clap_event_note note(std::uint16_t type, std::int16_t port, std::int16_t channel, std::int16_t key, double vel) {
    return make_note(type, 0, port, channel, key, vel);
}

TEST(ShellNotes, ClapNotesPortsChannelsAndKeys) {
    struct Case {
        const char* name;
        clap_event_note ev;
        std::optional<NoteEvent> out;
    };
    // A note-on with velocity 0 stays a note-on, unlike the MIDI case below, and velocity 7 is
    // clamped to 1. A note-on refuses -1 for channel or key, while note-off and choke map -1 to
    // ANY. A key of -2 is still refused, a port of 1 is refused even when the other fields are
    // wildcards, and note-end events are dropped.
    const Case cases[] = {
        {"on", note(CLAP_EVENT_NOTE_ON, 0, 3, 60, 0.5), NoteEvent::note_on(3, 60, 0.5f)},
        {"on, wildcard port", note(CLAP_EVENT_NOTE_ON, -1, 0, 60, 1.0), NoteEvent::note_on(0, 60, 1.0f)},
        {"on, velocity 0 stays on", note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.0), NoteEvent::note_on(0, 60, 0.0f)},
        {"on, velocity clamped", note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 7.0), NoteEvent::note_on(0, 60, 1.0f)},
        {"on, port 1", note(CLAP_EVENT_NOTE_ON, 1, 0, 60, 1.0), std::nullopt},
        {"on, channel -1", note(CLAP_EVENT_NOTE_ON, 0, -1, 60, 1.0), std::nullopt},
        {"on, key -1", note(CLAP_EVENT_NOTE_ON, 0, 0, -1, 1.0), std::nullopt},
        {"on, channel 16", note(CLAP_EVENT_NOTE_ON, 0, 16, 60, 1.0), std::nullopt},
        {"on, key 128", note(CLAP_EVENT_NOTE_ON, 0, 0, 128, 1.0), std::nullopt},
        {"on, NaN velocity", note(CLAP_EVENT_NOTE_ON, 0, 0, 60, std::nan("")), std::nullopt},
        {"off", note(CLAP_EVENT_NOTE_OFF, 0, 1, 61, 0.25), NoteEvent::note_off(1, 61, 0.25f)},
        {"choke", note(CLAP_EVENT_NOTE_CHOKE, 0, 1, 61, 0.9), NoteEvent::choke(1, 61)},
        {"off, key -1", note(CLAP_EVENT_NOTE_OFF, 0, 1, -1, 0.5), NoteEvent::note_off(1, NoteEvent::ANY, 0.5f)},
        {"off, channel -1", note(CLAP_EVENT_NOTE_OFF, 0, -1, 61, 0.5), NoteEvent::note_off(NoteEvent::ANY, 61, 0.5f)},
        {"off, both -1", note(CLAP_EVENT_NOTE_OFF, -1, -1, -1, 0.0),
         NoteEvent::note_off(NoteEvent::ANY, NoteEvent::ANY, 0.0f)},
        {"off, key -2", note(CLAP_EVENT_NOTE_OFF, 0, 0, -2, 0.0), std::nullopt},
        {"off, port 1, both -1", note(CLAP_EVENT_NOTE_OFF, 1, -1, -1, 0.0), std::nullopt},
        {"choke, key -1", note(CLAP_EVENT_NOTE_CHOKE, 0, 2, -1, 0.0), NoteEvent::choke(2, NoteEvent::ANY)},
        {"choke, channel -1", note(CLAP_EVENT_NOTE_CHOKE, 0, -1, 61, 0.0), NoteEvent::choke(NoteEvent::ANY, 61)},
        {"choke, all wildcards", note(CLAP_EVENT_NOTE_CHOKE, -1, -1, -1, 0.0),
         NoteEvent::choke(NoteEvent::ANY, NoteEvent::ANY)},
        {"choke, channel 16", note(CLAP_EVENT_NOTE_CHOKE, 0, 16, 61, 0.0), std::nullopt},
        {"end", note(CLAP_EVENT_NOTE_END, 0, 1, 61, 0.9), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = note_event(&c.ev.header);
        // Presence must match first; fields are compared only when both sides hold a note.
        ASSERT_EQ(got.has_value(), c.out.has_value());
        if (got) {
            EXPECT_EQ(got->tag, c.out->tag);
            EXPECT_EQ(got->channel, c.out->channel);
            EXPECT_EQ(got->key, c.out->key);
            // Exact float equality holds because the expected values, such as 0.5f, 0.25f and a
            // clamped 1.0f, are computed the same way on both sides.
            EXPECT_EQ(got->value, c.out->value);
        }
    }
}

TEST(ShellNotes, MidiBytes) {
    struct Case {
        std::uint8_t s, d1, d2;
        std::uint16_t port;
        std::optional<NoteEvent> out;
    };
    // A status 0x9n with velocity 0 becomes a note-off on channel n. The key byte 0xBC is masked
    // to 7 bits, so 0xBC & 0x7F = 60, and velocity 64 scales to 64/127. Three pitch-bend rows pin
    // the bottom, centre and top of the 14-bit range to -1, 0 and 1. A controller passes through
    // as raw MIDI, a first byte below 0x80 is dropped, and port 1 is refused.
    const Case cases[] = {
        {0x90, 60, 127, 0, NoteEvent::note_on(0, 60, 1.0f)},
        {0x93, 60, 0, 0, NoteEvent::note_off(3, 60, 0.0f)},
        {0x81, 0xBC, 64, 0, NoteEvent::note_off(1, 60, 64.0f / 127.0f)},
        {0xE0, 0x00, 0x00, 0, NoteEvent::pitch_bend(0, -1.0f)},
        {0xE0, 0x00, 0x40, 0, NoteEvent::pitch_bend(0, 0.0f)},
        {0xE0, 0x7F, 0x7F, 0, NoteEvent::pitch_bend(0, 1.0f)},
        {0xB0, 1, 99, 0, NoteEvent::midi(0xB0, 1, 99)},
        {0x40, 1, 2, 0, std::nullopt},
        {0x90, 60, 127, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // Prints the three bytes in hex so a failing row can be found.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.s) << " " << int(c.d1) << " " << int(c.d2));
        const auto ev = make_midi(0, c.port, c.s, c.d1, c.d2);
        const auto got = note_event(&ev.header);
        ASSERT_EQ(got.has_value(), c.out.has_value());
        if (got) {
            EXPECT_EQ(got->tag, c.out->tag);
            EXPECT_EQ(got->channel, c.out->channel);
            EXPECT_EQ(got->key, c.out->key);
            // data2 is compared too, because the raw MIDI row carries its second data byte there.
            EXPECT_EQ(got->data2, c.out->data2);
            EXPECT_EQ(got->value, c.out->value);
        }
    }
}

TEST(ShellParams, ValuesAreClampedAndUnknownOrNonFiniteRefused) {
    // Uses get directly because the test kit's table is expected to be valid.
    const auto ids = std::get<ondrel_clap::params::ParamIds>(ondrel_clap::params::ParamIds::make(testkit::PARAMS));
    auto pv = [&](clap_id id, double v) {
        const auto e = make_param_value(0, id, v);
        return ondrel_clap::param_value(&e.header, ids, testkit::PARAMS);
    };
    // CUTOFF above its range is clamped to 16000, and WIDTH at 2.6 is expected to come back as
    // 3.0, so that value is also rounded to a step.
    EXPECT_EQ(pv(testkit::CUTOFF, 99999.0), (std::pair<std::uint32_t, float>{testkit::CUTOFF, 16000.0f}));
    EXPECT_EQ(pv(testkit::WIDTH, 2.6), (std::pair<std::uint32_t, float>{testkit::WIDTH, 3.0f}));
    // An id past the table and CLAP_INVALID_ID both find no index; NaN and infinity are refused
    // rather than clamped.
    EXPECT_FALSE(pv(testkit::PARAM_COUNT, 1.0).has_value());
    EXPECT_FALSE(pv(CLAP_INVALID_ID, 1.0).has_value());
    EXPECT_FALSE(pv(testkit::LEVEL, std::nan("")).has_value());
    EXPECT_FALSE(pv(testkit::LEVEL, std::numeric_limits<double>::infinity()).has_value());
    const auto note = make_note(CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0);
    // A note event must never be read as a parameter value.
    EXPECT_FALSE(ondrel_clap::param_value(&note.header, ids, testkit::PARAMS).has_value());
}

TEST(ShellTransport, DefaultsUnlessTheHostSaysOtherwise) {
    clap_event_transport t{};
    t.header.size = sizeof t;
    t.header.type = CLAP_EVENT_TRANSPORT;
    // With no transport at all, tempo falls back to 120.
    EXPECT_EQ(ondrel_clap::transport_of(nullptr).tempo, 120.0);
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // Zero, negative, NaN and infinite tempos all fall back to 120 even when the host sets the
    // tempo flag.
    for (double bad : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        t.tempo = bad;
        EXPECT_EQ(ondrel_clap::transport_of(&t).tempo, 120.0);
    }
    t.tsig_num = 0;
    t.tsig_denom = 4;
    // A numerator of 0 is refused and 4 is used instead.
    EXPECT_EQ(ondrel_clap::transport_of(&t).numerator, 4);
    EXPECT_TRUE(std::isnan(ondrel_clap::transport_of(&t).beats));  // no timeline: unknown
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
              CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 90.0;
    // Beat positions are fixed-point in CLAP_BEATTIME_FACTOR units, so 5 * factor / 2 reads back
    // as 2.5 beats.
    t.song_pos_beats = 5 * CLAP_BEATTIME_FACTOR / 2;
    t.tsig_num = 7;
    t.tsig_denom = 8;
    const auto got = ondrel_clap::transport_of(&t);
    EXPECT_EQ(got.tempo, 90.0);
    EXPECT_EQ(got.beats, 2.5);
    EXPECT_EQ(got.numerator, 7);
    EXPECT_EQ(got.denominator, 8);
    EXPECT_TRUE(got.playing);
}

TEST(ShellBuffers, PairingTable) {
    using ondrel_clap::processor::BufferPair;
    using W = ondrel_clap::processor::Widths;
    struct Case {
        W in, out;
        BufferPair pair;
    };
    // Both counts as either width, so Both with F32 pairs as F32 while Both with F64 reports
    // ExpectedF32; F32 against F64 cannot pair in either direction.
    const Case cases[] = {
        {W::F32, W::F32, BufferPair::F32},         {W::Both, W::F32, BufferPair::F32},
        {W::Both, W::Both, BufferPair::F32},       {W::Both, W::F64, BufferPair::ExpectedF32},
        {W::F64, W::F64, BufferPair::ExpectedF32}, {W::F64, W::Both, BufferPair::ExpectedF32},
        {W::F32, W::F64, BufferPair::Unpaired},    {W::F64, W::F32, BufferPair::Unpaired},
        {W::Broken, W::F32, BufferPair::Unpaired},
    };
    for (const auto& c : cases) EXPECT_EQ(ondrel_clap::processor::pair_of(c.in, c.out), c.pair);
    // Two announced channels with neither data32 nor data64 give Broken, whereas a missing side
    // gives Both.
    clap_audio_buffer announced{};
    announced.channel_count = 2;
    EXPECT_EQ(ondrel_clap::processor::widths_of(&announced), W::Broken);
    EXPECT_EQ(ondrel_clap::processor::widths_of(nullptr), W::Both);
}

}  // namespace
