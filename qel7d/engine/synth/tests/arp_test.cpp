#include "qel7d/engine/synth/arp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qel7d/params.h"

namespace qel7d_engine::arp {
namespace {

using Kind = ArpEvent::Kind;

struct Timed {
    double beat;
    ArpEvent event;
};

// Drives an arpeggiator the way the engine does: advance to each next event, record what comes out.
class Rig {
public:
    explicit Rig(Arp& a) : arp(a) {}

    NoteSink sink() { return NoteSink(recorder_); }
    void set(Field f, float v, double beat = 0.0) { arp.set(static_cast<std::size_t>(f), v, sink(), beat); }
    void advance(double t) {
        now_ = t;
        arp.advance(sink(), t);
    }
    // Runs event by event until `until` (inclusive).
    void run_until(double until) {
        for (;;) {
            const double t = arp.next_event();
            if (!(t <= until)) break;
            advance(t);
        }
        now_ = until;
    }
    // The keys of the first `n` note-ons from here on.
    std::vector<int> next_ons(std::size_t n) {
        std::vector<int> keys;
        const std::size_t first = events.size();
        while (keys.size() < n) {
            const double t = arp.next_event();
            if (!std::isfinite(t)) break;
            advance(t);
            keys.clear();
            for (std::size_t i = first; i < events.size(); ++i)
                if (events[i].event.kind == Kind::On) keys.push_back(events[i].event.key);
        }
        keys.resize(std::min(keys.size(), n));
        return keys;
    }

    Arp& arp;
    std::vector<Timed> events;

private:
    double now_ = 0.0;
    struct Recorder {
        Rig* rig;
        void operator()(const ArpEvent& e) const { rig->events.push_back({rig->now_, e}); }
    } recorder_{this};
};

// ---- Settings table ----

TEST(ArpParamsTest, MatchThePluginTable) {
    const char* const NAMES[] = {"arp_on", "arp_hold", "arp_mode", "arp_octaves", "arp_rate", "arp_gate", "arp_swing"};
    for (std::size_t f = 0; f < FIELD_COUNT; ++f) {
        SCOPED_TRACE(NAMES[f]);
        const auto& d = ARP_PARAMS[f];
        EXPECT_EQ(d.name, NAMES[f]);
        for (std::uint32_t layer = 0; layer < 2; ++layer) {
            const auto& spec = qel7d::PARAMS[qel7d::arp_param_id(layer, static_cast<std::uint32_t>(f))];
            EXPECT_EQ(spec.name, std::string(layer == 0 ? "L1 " : "L2 ") + std::string(d.label));
            EXPECT_EQ(spec.min, d.min);
            EXPECT_EQ(spec.max, d.max);
            EXPECT_EQ(spec.default_value, d.default_value);
        }
    }
    EXPECT_EQ(ARP_PARAMS[5].unit, "%");
    EXPECT_EQ(ARP_PARAMS[4].display(2.0f), "1/8T");
}

TEST(ArpParamsTest, PluginIdsToLayerAndField) {
    struct Case {
        std::size_t id;
        std::optional<ArpRef> ref;
    };
    const Case CASES[] = {{380, std::nullopt}, {381, ArpRef{0, 0}}, {385, ArpRef{0, 4}}, {387, ArpRef{0, 6}},
                          {388, ArpRef{1, 0}}, {394, ArpRef{1, 6}}, {395, std::nullopt}, {0, std::nullopt}};
    for (const auto& c : CASES) EXPECT_EQ(arp_ref(c.id), c.ref) << c.id;
}

TEST(ArpSettingsTest, ClampedAndRounded) {
    Arp a;
    Rig r(a);
    r.set(Field::Rate, 99.0f);
    EXPECT_EQ(a.step_length(), 0.125);
    r.set(Field::Rate, 2.4f);
    EXPECT_EQ(a.step_length(), static_cast<double>(1.0f / 3.0f));  // single-precision triplet
    r.set(Field::Rate, std::nanf(""));
    EXPECT_EQ(a.step_length(), static_cast<double>(1.0f / 3.0f));
    a.set(7, 1.0f, r.sink(), 0.0);  // no such field
    r.set(Field::Rate, 3.0f);
    // Octaves 9 clamp to "4", a gate of 200 % to 100 %.
    r.set(Field::Octaves, 9.0f);
    r.set(Field::Gate, 200.0f);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    EXPECT_EQ(r.next_ons(5), (std::vector<int>{60, 72, 84, 96, 60}));
    r.set(Field::On, 1.0f);
    EXPECT_TRUE(a.on());
    EXPECT_EQ(a.next_event(), a.step_start(a.next_step()));  // a full gate ends on the next step
}

// ---- Patterns ----

struct PatternCase {
    const char* name;
    Mode mode;
    int octaves;
    std::vector<std::uint8_t> pressed;  // in pressing order
    std::vector<int> expected;
};

TEST(ArpPatternTest, EveryModeOverOctaves) {
    const PatternCase CASES[] = {
        {"up 2", Mode::Up, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60, 64}},
        {"down 2", Mode::Down, 2, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79, 76}},
        {"up/down 2", Mode::UpDown, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {"played 2", Mode::Played, 2, {67, 60, 64}, {67, 60, 64, 79, 72, 76, 67}},
        {"up 1 unsorted", Mode::Up, 1, {67, 60, 64}, {60, 64, 67, 60}},
        {"up 3", Mode::Up, 3, {64, 60}, {60, 64, 72, 76, 84, 88, 60}},
        {"down 3", Mode::Down, 3, {64, 60}, {88, 84, 76, 72, 64, 60, 88}},
        {"up/down 3", Mode::UpDown, 3, {60, 67}, {60, 67, 72, 79, 84, 91, 84, 79, 72, 67, 60, 67}},
        {"played 3", Mode::Played, 3, {64, 60}, {64, 60, 76, 72, 88, 84, 64}},
        {"up 4", Mode::Up, 4, {60}, {60, 72, 84, 96, 60}},
        {"down 4", Mode::Down, 4, {60}, {96, 84, 72, 60, 96}},
        {"up/down 4", Mode::UpDown, 4, {60}, {60, 72, 84, 96, 84, 72, 60, 72}},
        {"played 4", Mode::Played, 4, {62, 50}, {62, 50, 74, 62, 86, 74, 98, 86, 62}},
        {"up/down single", Mode::UpDown, 1, {60}, {60, 60, 60}},
        {"random single", Mode::Random, 1, {60}, {60, 60, 60, 60}},
        // Notes above 127 are skipped within the same step.
        {"up 120 x2", Mode::Up, 2, {120}, {120, 120, 120}},
        {"down 120 x2", Mode::Down, 2, {120}, {120, 120, 120}},
        {"up/down 110 x3", Mode::UpDown, 3, {110}, {110, 122, 122, 110, 122}},
        {"up 100, 120 x2", Mode::Up, 2, {100, 120}, {100, 120, 112, 100, 120}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Arp a;
        Rig r(a);
        r.set(Field::Mode, static_cast<float>(c.mode));
        r.set(Field::Octaves, static_cast<float>(c.octaves - 1));
        for (auto k : c.pressed) a.key_down(0, k, FirstStep::AtKey, 0.9f, 0.0);
        EXPECT_EQ(r.next_ons(c.expected.size()), c.expected);
    }
}

TEST(ArpPatternTest, RandomNeverRepeatsAnIndex) {
    {
        Arp a;
        Rig r(a);
        r.set(Field::Mode, 3.0f);
        a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
        a.key_down(0, 62, FirstStep::AtKey, 1.0f, 0.0);
        const auto keys = r.next_ons(20);
        for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_NE(keys[i], keys[i - 1]) << i;
    }
    Arp a;
    Rig r(a);
    r.set(Field::Mode, 3.0f);
    r.set(Field::Octaves, 1.0f);
    for (std::uint8_t k : {60, 64, 67}) a.key_down(0, k, FirstStep::AtKey, 1.0f, 0.0);
    const auto keys = r.next_ons(200);
    const std::set<int> all(keys.begin(), keys.end());
    EXPECT_EQ(all, (std::set<int>{60, 64, 67, 72, 76, 79}));
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_NE(keys[i], keys[i - 1]) << i;
}

TEST(ArpPatternTest, NoteTakesItsEntrysChannelAndVelocity) {
    Arp a;
    Rig r(a);
    a.key_down(3, 64, FirstStep::AtKey, 0.25f, 0.0);
    a.key_down(9, 60, FirstStep::AtKey, 0.75f, 0.0);
    r.next_ons(2);
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[0].event, ArpEvent::on(9, 60, 0.75f));
    EXPECT_EQ(r.events[1].event, ArpEvent::off(9, 60));
    EXPECT_EQ(r.events[2].event, ArpEvent::on(3, 64, 0.25f));
}

// ---- Timing ----

TEST(ArpTimingTest, SixteenthsWithGateAndSwing) {
    struct Case {
        const char* name;
        float swing;
        std::vector<double> ons, offs;
    };
    const Case CASES[] = {
        {"straight", 0.0f, {0.0, 0.25, 0.5, 0.75}, {0.125, 0.375, 0.625, 0.875}},
        // Odd steps start half a step late; even gates last 0.1875, odd ones 0.0625.
        {"swing 50", 50.0f, {0.0, 0.375, 0.5, 0.875}, {0.1875, 0.4375, 0.6875, 0.9375}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Arp a;
        Rig r(a);
        r.set(Field::Rate, 3.0f);
        r.set(Field::Gate, 50.0f);
        r.set(Field::Swing, c.swing);
        a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
        r.run_until(0.99);
        std::vector<double> ons, offs;
        for (const auto& e : r.events) (e.event.kind == Kind::On ? ons : offs).push_back(e.beat);
        EXPECT_EQ(ons, c.ons);
        EXPECT_EQ(offs, c.offs);
    }
}

TEST(ArpTimingTest, FullGateSendsTheNextOnBeforeTheOff) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        std::vector<ArpEvent> expected;
    };
    const Case CASES[] = {
        {"other key: on, then off",
         {60, 64},
         {ArpEvent::on(0, 60, 1.0f), ArpEvent::on(0, 64, 1.0f), ArpEvent::off(0, 60), ArpEvent::on(0, 60, 1.0f),
          ArpEvent::off(0, 64)}},
        {"same key: off, then on",
         {60},
         {ArpEvent::on(0, 60, 1.0f), ArpEvent::off(0, 60), ArpEvent::on(0, 60, 1.0f), ArpEvent::off(0, 60),
          ArpEvent::on(0, 60, 1.0f)}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Arp a;
        Rig r(a);
        r.set(Field::Gate, 100.0f);
        // A start that is no binary fraction: the gate must still end exactly on the next step.
        for (auto k : c.keys) a.key_down(0, k, FirstStep::AtKey, 1.0f, 10.3);
        r.run_until(10.3 + 0.5);
        std::vector<ArpEvent> got;
        for (const auto& e : r.events) got.push_back(e.event);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(r.events[1].beat, r.events[2].beat);
    }
}

TEST(ArpTimingTest, LateAdvanceSkipsStepsAndClosesTheGateFirst) {
    Arp a;
    Rig r(a);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    a.key_down(0, 64, FirstStep::AtKey, 1.0f, 0.0);
    r.advance(0.0);
    r.advance(2.1);  // steps 1 to 7 are lost; step 8 plays the next pattern slot
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[1].event, ArpEvent::off(0, 60));
    EXPECT_EQ(r.events[2].event, ArpEvent::on(0, 64, 1.0f));
    EXPECT_EQ(a.next_step(), 9u);
    EXPECT_EQ(a.next_event(), 2.125);
    // A gate already over by the target closes in the same call.
    r.advance(2.2);
    EXPECT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[3].event, ArpEvent::off(0, 64));
}

// Where the beat is too coarse to tell steps apart (an absurd tempo, or beats past 2^64 steps), a
// call plays the step due and no more, its note sounds past the call, the step index never wraps
// back, and the pattern walks on.
TEST(ArpTimingTest, CoarseBeatsPlayAtMostOneStepPerAdvance) {
    const double BEATS[] = {1e16, 1e17, 2.4e18, 1e20, 1e300, std::numeric_limits<double>::max()};
    for (const FirstStep first : {FirstStep::AtKey, FirstStep::OnHostGrid})
        for (const double beat : BEATS) {
            SCOPED_TRACE(testing::Message() << "beat " << beat << (first == FirstStep::AtKey ? " at key" : " on grid"));
            Arp a;
            Rig r(a);
            r.set(Field::Rate, 5.0f);  // 1/32
            a.key_down(0, 60, first, 1.0f, beat);
            a.key_down(0, 64, first, 1.0f, beat);
            std::vector<int> keys;
            double target = beat;
            for (int call = 0; call < 40; ++call) {
                SCOPED_TRACE(testing::Message() << "call " << call);
                const std::uint64_t step = a.next_step();
                const bool due = a.step_start(step) <= target;
                const std::size_t before = r.events.size();
                r.advance(target);
                std::size_t ons = 0;
                for (std::size_t i = before; i < r.events.size(); ++i)
                    if (r.events[i].event.kind == Kind::On) {
                        ++ons;
                        keys.push_back(r.events[i].event.key);
                    }
                ASSERT_EQ(ons, due ? 1u : 0u);
                ASSERT_GE(a.next_step(), step);
                // A gate too short for the beat's resolution still lasts until the next call.
                EXPECT_TRUE(!due || a.gate_open());
                // Every other call moves on by the beat's resolution.
                const double up = std::nextafter(target, std::numeric_limits<double>::infinity());
                if (call % 2 == 1 && std::isfinite(up)) target = up;
            }
            EXPECT_GE(keys.size(), 20u);
            for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], i % 2 == 0 ? 60 : 64) << "note " << i;
        }
}

// ---- Grid ----

TEST(ArpGridTest, StartsAtOnceWhenStoppedAndOnTheHostGridWhenPlaying) {
    struct Case {
        const char* name;
        FirstStep first;
        double first_step;
    };
    const Case CASES[] = {{"stopped", FirstStep::AtKey, 10.3}, {"playing", FirstStep::OnHostGrid, 10.5}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Arp a;
        Rig r(a);
        a.key_down(0, 60, c.first, 1.0f, 10.3);
        EXPECT_TRUE(a.running());
        EXPECT_EQ(a.next_event(), c.first_step);
        r.advance(10.3);
        EXPECT_EQ(r.events.empty(), c.first == FirstStep::OnHostGrid);
        // A second key joins the running pattern without moving its grid.
        a.key_down(0, 64, c.first, 1.0f, 10.4);
        EXPECT_DOUBLE_EQ(a.step_start(a.next_step()), c.first == FirstStep::OnHostGrid ? 10.5 : 10.55);
    }
    // On the host grid a press exactly on a grid point plays at once.
    Arp a;
    a.key_down(0, 60, FirstStep::OnHostGrid, 1.0f, 10.25);
    EXPECT_EQ(a.next_event(), 10.25);
}

TEST(ArpGridTest, RateChangeKeepsTheGrid) {
    struct Case {
        const char* name;
        FirstStep first;
        double start, change_at;
        float new_rate;
        double next;
    };
    const Case CASES[] = {
        {"host grid 1/16 -> 1/8", FirstStep::OnHostGrid, 0.0, 1.3, 1.0f, 1.5},
        {"host grid 1/16 -> 1/4", FirstStep::OnHostGrid, 0.0, 1.3, 0.0f, 2.0},
        {"free grid 1/16 -> 1/8", FirstStep::AtKey, 10.3, 11.0, 1.0f, 11.3},
        {"free grid 1/16 -> 1/32", FirstStep::AtKey, 10.3, 11.0, 5.0f, 11.05},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Arp a;
        Rig r(a);
        a.key_down(0, 60, c.first, 1.0f, c.start);
        r.run_until(c.change_at);
        r.set(Field::Rate, c.new_rate, c.change_at);
        EXPECT_NEAR(a.step_start(a.next_step()), c.next, 1e-12);
        EXPECT_GE(a.step_start(a.next_step()), c.change_at);
    }
    // The same rate again leaves the next step alone.
    Arp a;
    Rig r(a);
    a.key_down(0, 60, FirstStep::OnHostGrid, 1.0f, 0.0);
    r.run_until(0.3);
    const auto next = a.next_step();
    r.set(Field::Rate, 3.0f, 5.0);
    EXPECT_EQ(a.next_step(), next);
}

TEST(ArpGridTest, HostAlignment) {
    Arp a;
    Rig r(a);
    r.set(Field::Rate, 0.0f);  // whole beats
    r.set(Field::Gate, 100.0f);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 10.3);  // free grid: steps at 10.3, 11.3, ...
    r.advance(10.3);
    // The host starts at beat 3.6: the grid moves to whole beats and the gate, which would end
    // more than one step later, ends at once.
    a.align_to_host(3.6);
    EXPECT_EQ(a.next_event(), 3.6);
    EXPECT_EQ(a.step_start(a.next_step()), 4.0);
    r.advance(3.6);
    EXPECT_EQ(r.events.back().event, ArpEvent::off(0, 60));
    EXPECT_EQ(a.next_event(), 4.0);
    // A gate within a step of the new beat keeps its end.
    r.advance(4.0);
    a.align_to_host(4.5);
    EXPECT_EQ(a.next_event(), 5.0);
}

// When the host plays but gives no beat, the engine passes no host grid and keeps counting its own
// beat without re-aligning: a press starts at once and the grid stays where it began.
TEST(ArpGridTest, PlayingWithoutABeatRunsOnItsOwnCount) {
    Arp a;
    Rig r(a);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 7.77);
    r.run_until(7.77 + 1.0);
    std::vector<double> ons;
    for (const auto& e : r.events)
        if (e.event.kind == Kind::On) ons.push_back(e.beat);
    ASSERT_EQ(ons.size(), 5u);
    for (std::size_t i = 0; i < ons.size(); ++i) EXPECT_NEAR(ons[i], 7.77 + 0.25 * i, 1e-12);
}

// ---- Keys, hold, stop ----

TEST(ArpKeysTest, ReleaseStopsButTheGateStillEnds) {
    Arp a;
    Rig r(a);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    r.advance(0.0);
    EXPECT_TRUE(a.key_up(0, 60));
    EXPECT_FALSE(a.key_up(0, 60));
    EXPECT_FALSE(a.running());
    EXPECT_TRUE(a.gate_open());
    EXPECT_EQ(a.next_event(), 0.125);
    r.run_until(1.0);
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].event, ArpEvent::off(0, 60));
    EXPECT_EQ(a.next_event(), std::numeric_limits<double>::infinity());
}

TEST(ArpKeysTest, SameKeyOnAnotherChannelIsAnotherEntry) {
    Arp a;
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    a.key_down(1, 60, FirstStep::AtKey, 1.0f, 0.0);
    a.key_down(0, 60, FirstStep::AtKey, 0.5f, 0.0);  // a re-press only updates the velocity
    EXPECT_EQ(a.held_count(), 2u);
    EXPECT_FALSE(a.key_up(2, 60));
    EXPECT_TRUE(a.key_up(1, 60));
    EXPECT_TRUE(a.holds_down(0, 60));
    EXPECT_FALSE(a.holds_down(1, 60));
}

TEST(ArpKeysTest, AThirtyThirdKeyIsIgnoredAndOutOfRangeKeysNeverEnter) {
    Arp a;
    for (std::uint8_t k = 0; k < 40; ++k) a.key_down(0, 40 + k, FirstStep::AtKey, 1.0f, 0.0);
    EXPECT_EQ(a.held_count(), 32u);
    EXPECT_FALSE(a.holds_down(0, 72));
    Arp b;
    b.key_down(16, 60, FirstStep::AtKey, 1.0f, 0.0);
    b.key_down(0, 128, FirstStep::AtKey, 1.0f, 0.0);
    EXPECT_EQ(b.held_count(), 0u);
    EXPECT_FALSE(b.running());
}

TEST(ArpKeysTest, HoldLatchesAndANewChordReplacesIt) {
    Arp a;
    Rig r(a);
    r.set(Field::Hold, 1.0f);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    a.key_down(0, 64, FirstStep::AtKey, 1.0f, 0.0);
    a.key_up(0, 60);
    a.key_up(0, 64);
    EXPECT_TRUE(a.running());
    EXPECT_EQ(r.next_ons(4), (std::vector<int>{60, 64, 60, 64}));
    // A key after all were released replaces the chord and restarts the pattern.
    a.key_down(0, 67, FirstStep::AtKey, 1.0f, 1.0);
    EXPECT_EQ(a.held_count(), 1u);
    EXPECT_EQ(r.next_ons(2), (std::vector<int>{67, 67}));
    // A key while one is still down joins the chord.
    a.key_down(0, 70, FirstStep::AtKey, 1.0f, 1.5);
    EXPECT_EQ(a.held_count(), 2u);
    // The pattern position carries on: slot 2 of the two-key chord is 67 again.
    EXPECT_EQ(r.next_ons(3), (std::vector<int>{67, 70, 67}));
    // Hold off drops the released entries; with none down the pattern stops.
    a.key_up(0, 67);
    a.key_up(0, 70);
    r.set(Field::Hold, 0.0f);
    EXPECT_EQ(a.held_count(), 0u);
    EXPECT_FALSE(a.running());
}

TEST(ArpKeysTest, SwitchingOffSendsTheOffAtOnceAndOnStartsNothing) {
    Arp a;
    Rig r(a);
    r.set(Field::On, 1.0f);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    r.advance(0.0);
    r.set(Field::On, 0.0f, 0.05);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].event, ArpEvent::off(0, 60));
    EXPECT_FALSE(a.on());
    EXPECT_FALSE(a.running());
    EXPECT_FALSE(a.gate_open());
    EXPECT_EQ(a.held_count(), 0u);
    r.set(Field::On, 1.0f, 0.1);
    r.advance(5.0);
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(a.next_event(), std::numeric_limits<double>::infinity());
}

TEST(ArpKeysTest, StopClosesTheGateAndResetSendsNothing) {
    Arp a;
    Rig r(a);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 0.0);
    r.advance(0.0);
    a.stop(r.sink());
    ASSERT_EQ(r.events.size(), 2u);
    // The closed gate sends no second Off later.
    r.advance(10.0);
    EXPECT_EQ(r.events.size(), 2u);
    a.stop(r.sink());
    EXPECT_EQ(r.events.size(), 2u);

    a.key_down(0, 62, FirstStep::AtKey, 1.0f, 20.0);
    r.advance(20.0);
    a.reset();
    r.advance(30.0);
    EXPECT_EQ(r.events.size(), 3u);
    EXPECT_FALSE(a.gate_open());
    // Settings survive; the pattern starts over at its first slot.
    a.key_down(0, 64, FirstStep::AtKey, 1.0f, 40.0);
    a.key_down(0, 60, FirstStep::AtKey, 1.0f, 40.0);
    EXPECT_EQ(r.next_ons(1), (std::vector<int>{60}));
}

}  // namespace
}  // namespace qel7d_engine::arp
