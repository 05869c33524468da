/*
 * Tests of the VST3 face around the fake CLAP instrument: the fixture's make() builds a plug with
 * component, processor, controller, midi and units interfaces plus host-side event, change and
 * output buffers, and each test drives it through the VST3 calls and checks what the fake plug-in
 * received through testkit::fake::probe(). A plug must be set up and activated before process, as
 * ProcessBeforeActivationIsRefused shows; active() does both. Tests that need a fresh instance
 * call plug.reset() before the next make(). Event checks clear the probe's log first, so
 * received() sees only the block under test.
 */
#include "platform/vst3/component.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clap/streams.h"
#include "platform/vst3/tests/fixture.h"
#include "platform/vst3/text.h"

namespace vst3_face {
namespace {

using testkit::fake::GAIN;
using testkit::fake::SECRET;
using testkit::fake::WAVE;
using Item = testkit::fake::Received::Item;

// Copies the first count items of the probe's log into a vector; count is loaded once, so later
// writes do not change the copy.
std::vector<Item> received() {
    auto& r = testkit::fake::probe().received;
    return {r.items.begin(), r.items.begin() + r.count.load()};
}

// Reads at most 128 UTF-16 units, the size of the title field.
std::string title_of(const ParameterInfo& info) { return from_utf16(info.title, 128); }

class ComponentTest : public FaceTest {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void. The block size of 512 is the largest that p.process may then be given.
    vst3_host::Plug& active(double rate = 48000.0) {
        auto& p = make();
        EXPECT_EQ(p.setup(rate, 512), kResultOk);
        EXPECT_EQ(p.activate(true), kResultOk);
        return p;
    }
};

// The fake instrument declares one stereo audio output and one 16-channel event input. Bus index 1
// lies past the single output, so it gives kInvalidArgument.
TEST_F(ComponentTest, BusesFollowTheClapPorts) {
    auto& p = make();
    EXPECT_EQ(p.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p.component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(p.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(p.component->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(p.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(from_utf16(bus.name, 128), "main");
    ASSERT_EQ(p.component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(from_utf16(bus.name, 128), "notes");
    EXPECT_EQ(p.component->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);

    SpeakerArrangement stereo = kSpeakerArrStereo, mono = kSpeakerArrMono;
    // Only the declared stereo layout is accepted; mono is refused, and the layout read back stays
    // stereo.
    EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(p.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kSpeakerArrStereo);
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(p.processor->getLatencySamples(), testkit::fake::LATENCY);
    EXPECT_EQ(p.controller->createView("editor"), nullptr);
}

// Each rate gets its own instance, reset at the end of the iteration, so by the end every start of
// processing must have been matched by a stop.
TEST_F(ComponentTest, NotesBecomeFiniteStereoSoundAtBothRates) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto& p = active(rate);
        testkit::fake::probe().received.clear();
        p.events.note_on(10, 0, 60, 0.8f);
        p.events.note_on(10, 0, 64, 0.5f, 42);
        ASSERT_EQ(p.process(512), kResultOk);
        // Both notes start at frame 10, so frames 0 to 9 must be exact zeros.
        for (int f = 0; f < 10; ++f) EXPECT_EQ(p.out[0][f], 0.0f) << "before the note";
        float peak = 0.0f;
        for (int f = 0; f < 512; ++f) {
            ASSERT_TRUE(std::isfinite(p.out[0][f]) && std::isfinite(p.out[1][f]));
            // Left and right must match sample for sample.
            EXPECT_EQ(p.out[0][f], p.out[1][f]);
            peak = std::max(peak, std::fabs(p.out[0][f]));
        }
        EXPECT_GT(peak, 0.05f);
        const auto got = received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, clap_abi::CLAP_EVENT_NOTE_ON);
        EXPECT_EQ(got[0].time, 10u);
        EXPECT_EQ(got[0].key_or_id, 60);
        EXPECT_FLOAT_EQ(static_cast<float>(got[0].value), 0.8f);

        // The notes are released and one more block runs before the instance is destroyed.
        p.events.note_off(0, 0, 60);
        p.events.note_off(0, 0, 64);
        ASSERT_EQ(p.process(512), kResultOk);
        plug.reset();
    }
    EXPECT_EQ(testkit::fake::probe().start_processing.load(), testkit::fake::probe().stop_processing.load());
}

// Normalised points become plain values: GAIN spans 0 to 2, so 0.25 gives 0.5 and 1.0 gives 2.0.
// WAVE has four values, so 0.6 × 3 = 1.8 rounds to 2. SECRET at 0.0 is its bottom, -1.0.
TEST_F(ComponentTest, ParameterChangesArriveSampleAccurateInPlainUnits) {
    auto& p = active();
    p.changes.add(GAIN, 0, 0.25);      // 0..2 -> 0.5
    p.changes.add(GAIN, 100, 1.0);     // -> 2.0
    p.changes.add(WAVE, 50, 0.6);      // 4 values share 0..1: -> 2
    // An offset of 9999 in a 256-frame block arrives at frame 255.
    p.changes.add(SECRET, 9999, 0.0);  // beyond the block: clamped to its last frame
    p.events.note_on(50, 0, 60, 1.0f);
    ASSERT_EQ(p.process(256), kResultOk);
    const auto got = received();
    ASSERT_EQ(got.size(), 5u);
    // Exact double comparison works here because every expected value is exactly representable.
    auto is = [](const Item& i, std::uint16_t type, std::uint32_t time, int id, double v) {
        return i.type == type && i.time == time && i.key_or_id == id && i.value == v;
    };
    using clap_abi::CLAP_EVENT_NOTE_ON;
    using clap_abi::CLAP_EVENT_PARAM_VALUE;
    // The events come out sorted by frame (0, 50, 50, 100, 255), whatever order they were added
    // in.
    EXPECT_TRUE(is(got[0], CLAP_EVENT_PARAM_VALUE, 0, GAIN, 0.5));
    // At one frame, parameter values come before notes.
    EXPECT_TRUE(is(got[1], CLAP_EVENT_PARAM_VALUE, 50, WAVE, 2.0));
    EXPECT_TRUE(is(got[2], CLAP_EVENT_NOTE_ON, 50, 60, 1.0));
    EXPECT_TRUE(is(got[3], CLAP_EVENT_PARAM_VALUE, 100, GAIN, 2.0));
    EXPECT_TRUE(is(got[4], CLAP_EVENT_PARAM_VALUE, 255, SECRET, -1.0));
}

// Blocks with more events than the face queues at once: every event arrives, at its frame.
TEST_F(ComponentTest, DenseBlocksArriveWhole) {
    // The three plain parameters plus 47 MIDI-mapping ones, taken channel by channel through the
    // slots, make 50 parameters.
    std::vector<ParamID> ids{GAIN, WAVE, SECRET};
    for (int k = 0; ids.size() < 50; ++k) ids.push_back(midi_param_id(k / MIDI_SLOTS, MidiSlot(k % MIDI_SLOTS)));
    struct Case {
        const char* what;
        int32 points;            // per parameter, 50 parameters
        int32 spread;            // frames the points cover (0: all on frame 0)
        int32 block;             // frames of the block (0: a flush)
        int32 note_frame;        // a note-on in the same block, -1 for none
        int32 announced = 1024;  // the host's maximum block size
    };
    // Case 5 needs a block longer than one window, so its length is derived from the window size.
    const auto window = static_cast<int32>(BlockCutter::MAX_WINDOW);
    // With 50 parameters, 2000 points each give 100,000 changes and 200 points give 10,000.
    const Case cases[] = {
        {"100,000 changes over a block", 2000, 1024, 1024, 700},
        {"10,000 changes on one frame", 200, 0, 1024, 0},
        {"10,000 changes in a flush", 200, 0, 0, -1},
        {"a block longer than the set-up maximum", 200, 3000, 3000, 2500},
        {"a block longer than a window under a huge maximum", 20, window + 5000, window + 5000, window + 10, 1 << 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& p = make();
        // setupProcessing is called directly so a case can announce a maximum smaller than its
        // block (1024 against 3000) or as large as 2^28.
        ProcessSetup setup{kRealtime, kSample32, c.announced, 48000.0};
        ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(p.activate(true), kResultOk);
        testkit::fake::probe().received.clear();
        // The generated list is local to the iteration; p.other_changes is cleared again before
        // the iteration ends, so the fixture never keeps a pointer to it.
        vst3_host::GeneratedChanges changes(ids, c.points, c.spread);
        p.other_changes = &changes;
        if (c.note_frame >= 0) p.events.note_on(c.note_frame, 0, 60, 1.0f);
        // Output buffers get at least one frame, so that data() has storage even for a flush of
        // zero frames.
        for (auto& ch : p.out) ch.assign(static_cast<std::size_t>(std::max(c.block, 1)), 0.0f);
        std::array<float*, 2> channels{p.out[0].data(), p.out[1].data()};
        AudioBusBuffers bus{.numChannels = 2, .silenceFlags = 0, .channelBuffers32 = channels.data()};
        // A flush (block 0) passes no output bus and numOutputs 0.
        ProcessData d{.processMode = kRealtime,
                      .symbolicSampleSize = kSample32,
                      .numSamples = c.block,
                      .numInputs = 0,
                      .numOutputs = c.block > 0 ? 1 : 0,
                      .inputs = nullptr,
                      .outputs = c.block > 0 ? &bus : nullptr,
                      .inputParameterChanges = &changes,
                      .outputParameterChanges = nullptr,
                      .inputEvents = &p.events,
                      .outputEvents = nullptr,
                      .processContext = nullptr};
        ASSERT_EQ(p.processor->process(d), kResultOk);

        // Every generated point plus the note, if there is one, must reach the plug-in. The
        // probe's total counts every delivery, not just what the log holds.
        const auto expected = static_cast<std::uint64_t>(changes.total()) + (c.note_frame >= 0 ? 1u : 0u);
        EXPECT_EQ(testkit::fake::probe().received.total.load(), expected);
        // No event may be dropped while the face queues events from a block this dense.
        EXPECT_EQ(component().dropped_events(), 0u);
        // The last point of each parameter is its value now.
        const ParamValue last = vst3_host::GeneratedChanges::value_of(GAIN, c.points - 1);
        EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), last);
        // This is skipped when the note is at frame 0, since no silent stretch comes before it,
        // and when there is no note (-1).
        if (c.note_frame > 0) {
            for (int32 f = 0; f < c.note_frame; ++f) ASSERT_EQ(p.out[0][f], 0.0f) << "frame " << f;
            float peak = 0.0f;
            for (int32 f = c.note_frame; f < c.block; ++f) peak = std::max(peak, std::fabs(p.out[0][f]));
            EXPECT_GT(peak, 0.01f);
        }
        p.other_changes = nullptr;
        ASSERT_EQ(p.activate(false), kResultOk);
        plug.reset();
    }
}

// Bytes of this process in memory.
std::int64_t resident_bytes() {
    // The second field of /proc/self/statm is the resident size in pages; multiplying by the page
    // size gives bytes.
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// With a maximum of 2^28 frames, a float buffer sized to it would take 1 GiB per channel if
// touched. Resident memory may grow by less than 16 MiB (16 << 20).
TEST_F(ComponentTest, AHugeMaximumBlockSizeReservesLittle) {
    auto& p = make();
    const std::int64_t before = resident_bytes();
    ProcessSetup setup{kRealtime, kSample32, 1 << 28, 48000.0};
    ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    EXPECT_LT(resident_bytes() - before, std::int64_t{16} << 20);
}

// Host lists that announce 2^31 - 1 entries, hold what the harness's lists hold, and count what
// the face asks them for.
struct LyingEvents final : IEventList {
    // Claims 0x7FFFFFFF events but serves only the held list. Every getEvent call is counted,
    // including ones that fail past the end. addRef and release return 1 without counting
    // references, and queryInterface refuses every interface.
    explicit LyingEvents(IEventList& held) : held(held) {}
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return 0x7FFFFFFF; }
    tresult getEvent(int32 index, Event& e) override {
        ++asked;
        return held.getEvent(index, e);
    }
    tresult addEvent(Event&) override { return kResultFalse; }
    IEventList& held;
    std::int64_t asked = 0;
};

// Claims 0x7FFFFFFF points and forwards each read to the held queue. It adds to the counter it is
// pointed at, which is the owning LyingChanges' count, so parameter and point reads are totalled
// together.
struct LyingQueue final : IParamValueQueue {
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return held->getParameterId(); }
    int32 getPointCount() override { return 0x7FFFFFFF; }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override {
        ++*asked;
        return held->getPoint(index, offset, value);
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    IParamValueQueue* held = nullptr;
    std::int64_t* asked = nullptr;
};

struct LyingChanges final : IParameterChanges {
    explicit LyingChanges(IParameterChanges& held) : held(held) {}
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return 0x7FFFFFFF; }
    // Every call is counted. When the held list has no queue at that index, or the index is past
    // the four slots, the result is nullptr; otherwise the slot for that index is repointed at the
    // held queue and returned.
    IParamValueQueue* getParameterData(int32 index) override {
        ++asked;
        IParamValueQueue* q = held.getParameterData(index);
        if (q == nullptr || static_cast<std::size_t>(index) >= queues.size()) return nullptr;
        LyingQueue& lying = queues[static_cast<std::size_t>(index)];
        lying.held = q;
        lying.asked = &asked;
        return &lying;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    IParameterChanges& held;
    // Four slots cover the two parameters this test uses, GAIN and WAVE.
    std::array<LyingQueue, 4> queues{};
    std::int64_t asked = 0;
};

// Ten notes and five points each for GAIN and WAVE make 20 delivered events, although every list
// claims 2^31 - 1 entries.
TEST_F(ComponentTest, ALyingCountIsReadNoFurtherThanTheHostsLists) {
    auto& p = active();
    testkit::fake::probe().received.clear();
    for (int32 i = 0; i < 10; ++i) p.events.note_on(i * 10, 0, static_cast<int16>(60 + i), 1.0f);
    for (int32 i = 0; i < 5; ++i) {
        p.changes.add(GAIN, i * 20, 0.1 * i);
        p.changes.add(WAVE, i * 20 + 5, 0.2);
    }
    LyingEvents events(p.events);
    LyingChanges changes(p.changes);
    std::array<float*, 2> channels{p.out[0].data(), p.out[1].data()};
    AudioBusBuffers bus{.numChannels = 2, .silenceFlags = 0, .channelBuffers32 = channels.data()};
    ProcessData d{.processMode = kRealtime,
                  .symbolicSampleSize = kSample32,
                  .numSamples = 128,
                  .numInputs = 0,
                  .numOutputs = 1,
                  .inputs = nullptr,
                  .outputs = &bus,
                  .inputParameterChanges = &changes,
                  .outputParameterChanges = nullptr,
                  .inputEvents = &events,
                  .outputEvents = nullptr,
                  .processContext = nullptr};
    ASSERT_EQ(p.processor->process(d), kResultOk);
    // The face must stop at the first failed read in each list.
    EXPECT_EQ(testkit::fake::probe().received.total.load(), 20u);
    // Each entry once, and one past the end of each list.
    EXPECT_EQ(events.asked, 10 + 1);
    // For example, events: ten reads plus one failing read past the end gives 11. Changes: two
    // queues plus one past the end, then five points plus one failing read for each queue, gives
    // 15.
    EXPECT_EQ(changes.asked, (2 + 1) + (5 + 1) + (5 + 1));
}

// status is the MIDI status byte (0xB0 controller, 0xD0 channel pressure, 0xE0 pitch bend)
// combined with the channel. bytes packs the two data bytes as data1 << 8 | data2.
TEST_F(ComponentTest, MidiMappingParametersBecomeMidiEvents) {
    auto& p = active();
    struct Case {
        CtrlNumber ctrl;
        int channel;
        double normalized;
        int status;
        double bytes;  // data1 << 8 | data2
    };
    // Mod wheel 1.0 gives controller 1, value 127: 1 × 256 + 127. Pressure 0.5 × 127 = 63.5 gives
    // 64 in data1. Pitch bend is 14-bit with the low 7 bits in data1: 16383 gives 127 and 127, and
    // 8192 gives 0 and 64.
    const Case cases[] = {
        {kCtrlModWheel, 3, 1.0, 0xB3, 1 * 256 + 127}, {kCtrlSustainOnOff, 0, 64.0 / 127.0, 0xB0, 64 * 256 + 64},
        {kAfterTouch, 15, 0.5, 0xDF, 64 * 256},       {kPitchBend, 1, 0.0, 0xE1, 0},
        {kPitchBend, 1, 1.0, 0xE1, 127 * 256 + 127},  {kPitchBend, 1, 8192.0 / 16383.0, 0xE1, 0 * 256 + 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ParamID id = 0;
        ASSERT_EQ(p.midi->getMidiControllerAssignment(0, static_cast<int16>(c.channel), c.ctrl, id), kResultTrue);
        testkit::fake::probe().received.clear();
        // The point at frame 7 must arrive at frame 7 as a single MIDI event.
        p.changes.add(id, 7, c.normalized);
        ASSERT_EQ(p.process(64), kResultOk);
        const auto got = received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, clap_abi::CLAP_EVENT_MIDI);
        EXPECT_EQ(got[0].time, 7u);
        EXPECT_EQ(got[0].key_or_id, c.status);
        EXPECT_EQ(got[0].value, c.bytes);
    }
    ParamID id = 0;
    // Controller 7 has no mapping; bus 1 and channel 16 lie outside the one event bus and its
    // channels 0 to 15.
    EXPECT_EQ(p.midi->getMidiControllerAssignment(0, 0, 7, id), kResultFalse);  // not read by the engine
    EXPECT_EQ(p.midi->getMidiControllerAssignment(1, 0, kCtrlModWheel, id), kResultFalse);
    EXPECT_EQ(p.midi->getMidiControllerAssignment(0, 16, kCtrlModWheel, id), kResultFalse);
}

// There are 17 units: the root plus one per MIDI channel. Unit ids count channels from 1, so
// channel index 4 belongs to unit 5.
TEST_F(ComponentTest, UnitsOfTheNoteInput) {
    auto& p = make();
    ASSERT_EQ(p.units->getUnitCount(), 17);
    UnitInfo u{};
    ASSERT_EQ(p.units->getUnitInfo(0, u), kResultOk);
    EXPECT_EQ(u.id, kRootUnitId);
    EXPECT_EQ(u.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(from_utf16(u.name, 128), "Root");
    ASSERT_EQ(p.units->getUnitInfo(16, u), kResultOk);
    EXPECT_EQ(u.parentUnitId, kRootUnitId);
    EXPECT_EQ(from_utf16(u.name, 128), "MIDI Channel 16");
    UnitID unit = -5;
    ASSERT_EQ(p.units->getUnitByBus(kEvent, kInput, 0, 4, unit), kResultOk);
    EXPECT_EQ(unit, 5);
    // The audio output belongs to no channel unit, so it gives kResultFalse.
    EXPECT_EQ(p.units->getUnitByBus(kAudio, kOutput, 0, 0, unit), kResultFalse);
    // Every MIDI-mapping parameter sits in its channel's unit.
    ParamID id = 0;
    ASSERT_EQ(p.midi->getMidiControllerAssignment(0, 4, kPitchBend, id), kResultTrue);
    // The parameter list is searched for the pitch-bend ID. It must show a 14-bit range of 16383
    // steps, centred on 8192.
    for (int32 i = 0; i < p.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(p.controller->getParameterInfo(i, info), kResultOk);
        if (info.id != id) continue;
        EXPECT_EQ(info.unitId, 5);
        EXPECT_EQ(title_of(info), "MIDI Ch 5 Pitch Bend");
        EXPECT_EQ(info.stepCount, 16383);
        EXPECT_EQ(info.flags, ParameterInfo::kIsHidden);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 8192.0 / 16383.0);
    }
}

// Context fields count only when their state flag is set; each flag set here must show up as the
// matching CLAP transport flag.
TEST_F(ComponentTest, TransportFromTheProcessContext) {
    auto& p = active();
    p.context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                      ProcessContext::kTimeSigValid;
    p.context.tempo = 140.0;
    p.context.projectTimeMusic = 2.5;
    p.context.timeSigNumerator = 3;
    p.context.timeSigDenominator = 4;
    ASSERT_EQ(p.process(64), kResultOk);
    auto& r = testkit::fake::probe().received;
    EXPECT_EQ(r.tempo, 140.0);
    using namespace clap_abi;
    EXPECT_EQ(r.transport_flags & (CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING |
                                   CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE),
              CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                  CLAP_TRANSPORT_HAS_TIME_SIGNATURE);
    // CLAP beat time is beats × 2^31, so 2.5 beats gives 5 × 2^30.
    EXPECT_EQ(r.song_pos_beats, 5 * (std::int64_t{1} << 30));
    EXPECT_EQ(r.tsig_num, 3);
    EXPECT_EQ(r.tsig_denom, 4);

    // With no flags set, tempo and playing must both be cleared, not left over from the previous
    // block.
    p.context.state = 0;  // nothing valid: no tempo, not playing
    ASSERT_EQ(p.process(64), kResultOk);
    EXPECT_EQ(r.transport_flags & (CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING), 0u);
}

// The component's state is exactly the CLAP plug-in's own saved bytes, 28 of them here.
TEST_F(ComponentTest, StateIsTheClapStateByteForByte) {
    auto& p = active();
    p.changes.add(GAIN, 0, 0.25);
    p.changes.add(WAVE, 0, 1.0);
    p.changes.add(SECRET, 0, 0.75);
    ASSERT_EQ(p.process(32), kResultOk);
    const std::vector<std::uint8_t> saved = p.state();

    // The same values saved by the CLAP plug-in itself.
    const clap_abi::clap_plugin* clap = component().plugin();
    const auto* state =
        static_cast<const clap_abi::clap_plugin_state*>(clap->get_extension(clap, clap_abi::CLAP_EXT_STATE));
    clap_abi::VectorOStream direct;
    // VectorOStream gathers what the CLAP save writes, so the two byte strings can be compared.
    ASSERT_TRUE(state->save(clap, direct.stream()));
    EXPECT_EQ(saved, direct.bytes());
    ASSERT_EQ(saved.size(), 28u);

    // A fresh instance takes the state and gives it back unchanged.
    plug.reset();
    auto& q = make();
    ASSERT_EQ(q.load(saved), kResultOk);
    EXPECT_EQ(q.state(), saved);
    EXPECT_DOUBLE_EQ(q.controller->getParamNormalized(GAIN), 0.25);
    EXPECT_DOUBLE_EQ(q.controller->getParamNormalized(WAVE), 1.0);
    EXPECT_DOUBLE_EQ(q.controller->getParamNormalized(SECRET), 0.75);

    // The controller face has no state of its own: nothing written, nothing loaded.
    vst3_host::MemoryStream controller_state;
    ASSERT_EQ(q.controller->getState(&controller_state), kResultOk);
    EXPECT_TRUE(controller_state.bytes().empty());
    // Any bytes are accepted and ignored, and the component's state stays the same.
    vst3_host::MemoryStream other({'n', 'o', 'p', 'e'});
    ASSERT_EQ(q.controller->setState(&other), kResultOk);
    EXPECT_EQ(q.state(), saved);

    std::vector<std::uint8_t> bad = saved;
    // A changed first byte must be refused, and the state loaded before must stay in place.
    bad[0] = 'X';
    EXPECT_EQ(q.load(bad), kResultFalse);
    EXPECT_EQ(q.state(), saved);
}

// There are 3 CLAP parameters plus 64 MIDI-mapping ones, so index 67 is the first past the end.
TEST_F(ComponentTest, ParameterInfoFromTheClapParams) {
    auto& p = make();
    ASSERT_EQ(p.controller->getParameterCount(), 3 + 64);
    struct Case {
        ParamID id;
        const char* title;
        int32 steps;
        double def;
        int32 flags;
    };
    // WAVE's four values give 3 steps. The defaults are normalised: GAIN 0.5 is plain 1.0, and
    // SECRET 0.5 is plain 0.0.
    const Case cases[] = {
        {GAIN, "Gain", 0, 0.5, ParameterInfo::kCanAutomate},
        {WAVE, "Wave", 3, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
        {SECRET, "Secret", 0, 0.5, ParameterInfo::kIsHidden},
    };
    for (int32 i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        ParameterInfo info{};
        ASSERT_EQ(p.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(title_of(info), c.title);
        EXPECT_EQ(info.stepCount, c.steps);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, c.def);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo info{};
    EXPECT_EQ(p.controller->getParameterInfo(67, info), kInvalidArgument);
}

// Each case checks the VST3 text against the CLAP plug-in's own value_to_text for the same plain
// value, then parses the text back. WAVE 0.3 × 3 = 0.9 gives Saw (1), and 0.5 gives 1.5, which
// gives Square (2).
TEST_F(ComponentTest, NormalisationAndTextsAgreeWithTheClapFace) {
    auto& p = make();
    const clap_abi::clap_plugin* clap = component().plugin();
    const auto* params =
        static_cast<const clap_abi::clap_plugin_params*>(clap->get_extension(clap, clap_abi::CLAP_EXT_PARAMS));
    struct Case {
        ParamID id;
        double normalized;
        double plain;
        const char* text;
    };
    const Case cases[] = {
        {GAIN, 0.0, 0.0, "0.00 x"}, {GAIN, 0.25, 0.5, "0.50 x"}, {GAIN, 1.0, 2.0, "2.00 x"},
        {WAVE, 0.0, 0.0, "Sine"},   {WAVE, 0.3, 1.0, "Saw"},     {WAVE, 0.5, 2.0, "Square"},
        {WAVE, 1.0, 3.0, "Noise"},  {SECRET, 0.5, 0.0, "0.00"},  {SECRET, 0.0, -1.0, "-1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(p.controller->normalizedParamToPlain(c.id, c.normalized), c.plain);
        String128 s{};
        ASSERT_EQ(p.controller->getParamStringByValue(c.id, c.normalized, s), kResultOk);
        EXPECT_EQ(from_utf16(s, 128), c.text);
        char clap_text[256];
        ASSERT_TRUE(params->value_to_text(clap, c.id, c.plain, clap_text, sizeof clap_text));
        EXPECT_EQ(from_utf16(s, 128), clap_text);
        // And back: the text gives the value whose plain form it names.
        ParamValue back = -1.0;
        ASSERT_EQ(p.controller->getParamValueByString(c.id, s, back), kResultOk);
        EXPECT_DOUBLE_EQ(p.controller->normalizedParamToPlain(c.id, back), c.plain);
        EXPECT_DOUBLE_EQ(p.controller->plainParamToNormalized(c.id, c.plain), back);
    }
    String128 junk{};
    write_utf16("Triangle", junk, 128);
    ParamValue v = 0.0;
    EXPECT_EQ(p.controller->getParamValueByString(WAVE, junk, v), kResultFalse);
    // An unknown ID gives kInvalidArgument, while a known ID with text that does not parse gives
    // kResultFalse.
    EXPECT_EQ(p.controller->getParamValueByString(12345, junk, v), kInvalidArgument);
    // Out-of-range and NaN normalised values stay inside the range.
    EXPECT_DOUBLE_EQ(p.controller->normalizedParamToPlain(GAIN, 7.0), 2.0);
    EXPECT_DOUBLE_EQ(p.controller->normalizedParamToPlain(GAIN, std::nan("")), 0.0);
}

// Values set before activation must read back directly. A MIDI-mapping parameter starts at 0.0 and
// holds what the host sets.
TEST_F(ComponentTest, HostValuesReachTheInactivePlugin) {
    auto& p = make();
    ASSERT_EQ(p.controller->setParamNormalized(GAIN, 0.75), kResultOk);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.75);
    ParamID id = 0;
    ASSERT_EQ(p.midi->getMidiControllerAssignment(0, 2, kCtrlModWheel, id), kResultTrue);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(id), 0.0);
    ASSERT_EQ(p.controller->setParamNormalized(id, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(id), 0.5);
    // Non-finite values are refused; both kinds of parameter keep their values.
    for (const double bad : {std::nan(""), double{INFINITY}, -double{INFINITY}}) {
        EXPECT_EQ(p.controller->setParamNormalized(GAIN, bad), kInvalidArgument);
        EXPECT_EQ(p.controller->setParamNormalized(id, bad), kInvalidArgument);
    }
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.75);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(id), 0.5);
}

// NaN and infinite points are dropped, so only 0.25, delivered as plain 0.5, arrives, and the
// controller keeps 0.25.
TEST_F(ComponentTest, NonFiniteAutomationIsRefused) {
    auto& p = active();
    p.changes.add(GAIN, 0, 0.25);
    p.changes.add(GAIN, 10, std::nan(""));
    p.changes.add(GAIN, 20, INFINITY);
    ASSERT_EQ(p.process(64), kResultOk);
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 0.5);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.25);
}

// In the fake instrument, note 127 starts an edit of GAIN: begin ('b'), perform to 0.25 ('p'), end
// ('e').
TEST_F(ComponentTest, EditsOfThePluginReachTheHostOnTheUiThread) {
    auto& p = active();
    vst3_host::ComponentHandler handler;
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    p.events.note_on(3, 0, 127, 1.0f);  // the test instrument's "editor gesture"
    ASSERT_EQ(p.process(64), kResultOk);
    // The edits are queued during process and only reach the handler at the next controller call.
    EXPECT_TRUE(handler.calls.empty()) << "never from the audio thread";
    (void)p.controller->getParamNormalized(GAIN);  // any UI-thread call delivers
    ASSERT_EQ(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls[0].kind, 'b');
    EXPECT_EQ(handler.calls[0].id, GAIN);
    EXPECT_EQ(handler.calls[1].kind, 'p');
    EXPECT_DOUBLE_EQ(handler.calls[1].value, 0.25);
    EXPECT_EQ(handler.calls[2].kind, 'e');
    // The handler is removed before the local object goes out of scope.
    ASSERT_EQ(p.controller->setComponentHandler(nullptr), kResultOk);
}

// Process is refused until activation, and a setup asking for 64-bit samples is refused.
TEST_F(ComponentTest, ProcessBeforeActivationIsRefused) {
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    EXPECT_EQ(p.process(128), kNotInitialized);
    ProcessSetup bad{kRealtime, kSample64, 128, 48000.0};
    EXPECT_EQ(p.processor->setupProcessing(bad), kResultFalse);
}

}  // namespace
}  // namespace vst3_face
