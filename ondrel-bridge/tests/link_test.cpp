/*
 * Drives link::Link over a native bridge with CAPACITY ring slots. The UiLink end sends editor
 * events, and the Link drains them into a fakes::Engine and a fakes::Host that share one Recorder,
 * so a test can compare the order of calls across both. Separate tests cover in-order draining,
 * gesture edge filtering, overflow and resync, loads, replay of shown pages, host values published
 * by the audio end and polled by the editor, the main-thread drain, index range checks, and the
 * checks made when a bridge is built.
 */
#include "ondrel-bridge/link.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "ondrel-bridge/messages.h"
#include "ondrel-bridge/native.h"
#include "ondrel-bridge/tests/fakes.h"

namespace {

using namespace ondrel_bridge;
using event::EngineEvent;
using event::ParamIndex;
using fakes::Call;

constexpr std::uint32_t N = 395;
constexpr std::size_t CAPACITY = 1024;

// Each parameter gets its own default, i / 4, so a kept default can be told apart from a set
// value; parameter 2 defaults to 0.5 and parameter 12 to 3.0.
std::vector<float> defaults() {
    std::vector<float> d(N);
    for (std::uint32_t i = 0; i < N; ++i) d[i] = static_cast<float>(i) / 4.0f;
    return d;
}

// Keeps the calls of one kind in their recorded order, so the Nth entry can be matched to the Nth
// parameter of a resend.
std::vector<Call> only(const std::vector<Call>& calls, Call::Kind k) {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == k) out.push_back(c);
    return out;
}

struct LinkTest : ::testing::Test {
    // Members are built in declaration order, and bridge is declared before link, so bridge.engine
    // exists when link moves it out.
    LinkTest() : bridge(native::bridge(defaults(), N, CAPACITY)), link(std::move(bridge.engine)) {}

    // Clears the record first, so after each drain the record holds only the calls made by that
    // drain.
    link::DrainReport drain() {
        rec.calls.clear();
        return link.ui_to_host(host, engine);
    }
    native::UiLink& ui() { return bridge.ui; }

    native::Bridge bridge;
    link::Link link;
    fakes::Recorder rec;
    fakes::Engine engine{&rec};
    fakes::Host host{&rec};
};

TEST(EngineEventRecord, LayoutAndDebugText) {
    // An event is a 12-byte record; a shown event carries group and page but no parameter.
    static_assert(sizeof(EngineEvent) == 12);
    const auto s = EngineEvent::shown(65535, 40000);
    EXPECT_EQ(s.group, 65535);
    EXPECT_EQ(s.page(), 40000);
    EXPECT_FALSE(s.has_param());
    EXPECT_EQ(EngineEvent::param_value(ParamIndex{7}, 0.5f).param(), ParamIndex{7});
    EXPECT_EQ(event::debug_text(ParamIndex{7}), "ParamIndex(7)");
}

TEST_F(LinkTest, EventsDrainInOrderToEngineAndHost) {
    ui().send(EngineEvent::gesture_begin(ParamIndex{3}));
    ui().send(EngineEvent::param_value(ParamIndex{3}, 0.5f));
    ui().send(EngineEvent::marker());
    ui().send(EngineEvent::param_value(ParamIndex{3}, 0.75f));
    ui().send(EngineEvent::gesture_end(ParamIndex{3}));
    // The marker counts as applied but makes no call, so five events give six calls: each
    // param_value becomes SetParam on the engine followed by ParamValue to the host.
    const auto r = drain();
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.resync);
    EXPECT_EQ(r.applied, 5u);
    const std::vector<Call> expect{{Call::GestureBegin, 3, 0}, {Call::SetParam, 3, 0.5},    {Call::ParamValue, 3, 0.5},
                                   {Call::SetParam, 3, 0.75},  {Call::ParamValue, 3, 0.75}, {Call::GestureEnd, 3, 0}};
    EXPECT_EQ(rec.calls, expect);
    EXPECT_EQ(link.end().last(3), 0.75f);
    EXPECT_EQ(drain().applied, 0u);
}

// The link keeps one open flag per parameter and forwards only real edges: an end with no open
// gesture and a second begin are both dropped.
TEST_F(LinkTest, GestureFlagsSendEachEdgeOnce) {
    ui().send(EngineEvent::gesture_end(ParamIndex{9}));  // no begin: nothing
    ui().send(EngineEvent::gesture_begin(ParamIndex{9}));
    ui().send(EngineEvent::gesture_begin(ParamIndex{9}));  // already open: nothing
    drain();
    EXPECT_EQ(rec.calls, (std::vector<Call>{{Call::GestureBegin, 9, 0}}));
    EXPECT_TRUE(link.gesture_open(9));
    ui().send(EngineEvent::gesture_end(ParamIndex{9}));
    ui().send(EngineEvent::gesture_end(ParamIndex{9}));
    drain();
    EXPECT_EQ(rec.calls, (std::vector<Call>{{Call::GestureEnd, 9, 0}}));
}

// The ring holds 1024 events; the 1025th is dropped and counted, and the next drain resends every
// current value instead of the stale queue, then closes the open gestures.
TEST_F(LinkTest, FullRingCountsOverflowAndResyncsEverything) {
    ui().send(EngineEvent::gesture_begin(ParamIndex{4}));
    ui().send(EngineEvent::gesture_begin(ParamIndex{200}));
    drain();
    // Sends 1025 values into 1024 slots, so only the last one is dropped, and it is counted once.
    for (std::uint32_t k = 0; k < CAPACITY + 1; ++k) {
        ui().send(EngineEvent::param_value(ParamIndex{k % N}, 1000.0f + static_cast<float>(k)));
    }
    EXPECT_EQ(ui().overflow_count(), 1u);
    const auto r = drain();
    EXPECT_TRUE(r.resync);
    // All 1024 queued events are discarded unread, and the resync instead sends one SetParam and
    // one ParamValue for every parameter, in index order.
    EXPECT_EQ(r.discarded, CAPACITY);
    EXPECT_EQ(r.applied, 0u);
    const auto sets = only(rec.calls, Call::SetParam);
    const auto values = only(rec.calls, Call::ParamValue);
    ASSERT_EQ(sets.size(), N);
    ASSERT_EQ(values.size(), N);
    for (std::uint32_t i = 0; i < N; ++i) {
        // Newest value of i: the last k < 1025 with k % N == i, the dropped 1025th included.
        std::uint32_t newest = i;
        while (newest + N <= CAPACITY) newest += N;
        EXPECT_EQ(sets[i], (Call{Call::SetParam, i, 1000.0 + newest})) << i;
        EXPECT_EQ(values[i].v, 1000.0 + newest);
        EXPECT_EQ(link.end().last(i), 1000.0f + static_cast<float>(newest));
    }
    // The gesture ends come after the values.
    ASSERT_GE(rec.calls.size(), 2u);
    // The open gestures, 4 and 200, are closed in index order after every value has been sent.
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], (Call{Call::GestureEnd, 4, 0}));
    EXPECT_EQ(rec.calls.back(), (Call{Call::GestureEnd, 200, 0}));
    // The overflow flag is consumed by the first resync, so the next drain does no second pass.
    EXPECT_FALSE(drain().resync);  // taken once
}

// An editor event pushed while the resync pass runs (after the stale queue was discarded) is
// newer than the resend: a gesture it begins is not closed by the pass.
TEST_F(LinkTest, GestureBegunDuringTheResyncPassStaysOpen) {
    ui().send(EngineEvent::gesture_begin(ParamIndex{4}));
    drain();
    // 1025 markers fill the ring and overflow it once, which forces a resync on the next drain.
    for (std::uint32_t k = 0; k < CAPACITY + 1; ++k) ui().send(EngineEvent::marker());
    // This engine sends gesture_begin(1) while the resend is setting parameter 0, which is after
    // the stale queue has been discarded.
    struct EditorMidPass : fakes::Engine {
        using fakes::Engine::Engine;
        void set_param(std::uint32_t i, float v) noexcept {
            if (i == 0) ui->send(EngineEvent::gesture_begin(ParamIndex{1}));
            fakes::Engine::set_param(i, v);
        }
        native::UiLink* ui = nullptr;
    } racing(&rec);
    racing.ui = &ui();
    rec.calls.clear();
    const auto r = link.ui_to_host(host, racing);
    EXPECT_TRUE(r.resync);
    EXPECT_EQ(r.discarded, CAPACITY);
    // The only applied event is the begin pushed during the pass; it is drained after the pass has
    // closed gesture 4, so gesture 1 stays open.
    EXPECT_EQ(r.applied, 1u);
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], (Call{Call::GestureEnd, 4, 0}));
    EXPECT_EQ(rec.calls.back(), (Call{Call::GestureBegin, 1, 0}));
    EXPECT_TRUE(link.gesture_open(1));
    EXPECT_FALSE(link.gesture_open(4));
}

TEST_F(LinkTest, LoadDiscardsQueueSetsEngineButSendsNoHostValues) {
    ui().send(EngineEvent::param_value(ParamIndex{1}, 9.0f));
    ui().send(EngineEvent::gesture_begin(ParamIndex{2}));
    std::vector<float> set(N);
    for (std::uint32_t i = 0; i < N; ++i) set[i] = 100.0f + static_cast<float>(i);
    // The loaded set replaces every value; the two events queued earlier are superseded by it.
    ui().load(set);
    // Seeding before the drain already sees the loaded set, and does not take it.
    EXPECT_EQ(link.end().seed(1), 101.0f);
    EXPECT_EQ(link.end().seed(394), 494.0f);
    const auto r = drain();
    EXPECT_TRUE(r.loaded);
    // Both queued events are dropped, and the load sets the engine only: the host gets no values
    // and no gesture begin.
    EXPECT_EQ(r.discarded, 2u);
    const auto sets = only(rec.calls, Call::SetParam);
    ASSERT_EQ(sets.size(), N);
    for (std::uint32_t i = 0; i < N; ++i) EXPECT_EQ(sets[i], (Call{Call::SetParam, i, 100.0 + i}));
    EXPECT_EQ(rec.count(Call::ParamValue), 0u);
    EXPECT_EQ(rec.count(Call::GestureBegin), 0u);
    EXPECT_EQ(link.end().seed(1), 101.0f);  // now the last value
}

TEST_F(LinkTest, ShortLoadKeepsTheRest) {
    // Only indices 0 and 1 are set; index 2 keeps its default of 0.5.
    ui().load(std::vector<float>{7.0f, 8.0f});
    drain();
    EXPECT_EQ(engine.params[1], 8.0f);
    EXPECT_EQ(engine.params[2], defaults()[2]);
}

// Page changes queued before a load or resync still reach the engine and are remembered.
TEST_F(LinkTest, ShownPagesSurviveLoadedAndResyncPasses) {
    ui().send(EngineEvent::shown(1, 3));
    ui().load(defaults());
    auto r = drain();
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(only(rec.calls, Call::Shown), (std::vector<Call>{{Call::Shown, 1, 3}}));
    EXPECT_EQ(link.shown_page(1), 3);

    ui().send(EngineEvent::shown(2, 5));
    ui().send(EngineEvent::shown(12, 1));
    // Two shown events and 1024 markers come to 1026 events, so the last two markers overflow; the
    // shown events still reach the engine even though the resync discards the rest of the queue.
    for (std::uint32_t k = 0; k < CAPACITY; ++k) ui().send(EngineEvent::marker());
    r = drain();
    EXPECT_TRUE(r.resync);
    EXPECT_EQ(only(rec.calls, Call::Shown), (std::vector<Call>{{Call::Shown, 2, 5}, {Call::Shown, 12, 1}}));
    EXPECT_EQ(link.shown_page(2), 5);
}

// A drain forwards a page change for any group, 9 included; the replay to a new engine covers only
// the remembered groups.
TEST_F(LinkTest, OnlyGroupsZeroToSevenAreReplayed) {
    ui().send(EngineEvent::shown(9, 1));
    ui().send(EngineEvent::shown(2, 4));
    ui().send(EngineEvent::shown(7, 0));
    drain();
    EXPECT_EQ(only(rec.calls, Call::Shown),
              (std::vector<Call>{{Call::Shown, 9, 1}, {Call::Shown, 2, 4}, {Call::Shown, 7, 0}}));
    fakes::Recorder fresh_rec;
    fakes::Engine fresh(&fresh_rec);
    link.start_engine(fresh);
    const auto& c = fresh_rec.calls;
    // start_engine sets all N parameters first, then resets, then replays the remembered pages in
    // group order; group 9 is absent from the replay.
    ASSERT_EQ(c.size(), N + 3);
    EXPECT_EQ(c[N], (Call{Call::Reset, 0, 0}));
    EXPECT_EQ(c[N + 1], (Call{Call::Shown, 2, 4}));
    EXPECT_EQ(c[N + 2], (Call{Call::Shown, 7, 0}));
}

// Each changed index is reported once, in ascending order, with its newest value, so the two
// publishes to 70 arrive as a single 3.0; publish_host also updates last.
TEST_F(LinkTest, HostValuesAreReportedOnceWithTheNewestValue) {
    std::vector<std::pair<std::uint32_t, float>> got;
    auto poll = [&] {
        got.clear();
        ui().poll_host([&](std::uint32_t i, float v) { got.emplace_back(i, v); });
    };
    poll();
    EXPECT_TRUE(got.empty());
    link.end().publish_host(394, 1.0f);
    link.end().publish_host(70, 2.0f);
    link.end().publish_host(70, 3.0f);
    link.end().publish_host(0, 4.0f);
    EXPECT_EQ(link.end().last(70), 3.0f);
    poll();
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, float>>{{0, 4.0f}, {70, 3.0f}, {394, 1.0f}}));
    poll();
    EXPECT_TRUE(got.empty());
}

// A resync resends what the editor holds, host changes it has polled included; a host change it
// has not polled yet keeps the audio side's newer value.
TEST_F(LinkTest, ResyncSendsPolledAndPendingHostValues) {
    // Parameter 5 is published and then polled, while 6 is published and left unpolled.
    ui().send(EngineEvent::param_value(ParamIndex{5}, 0.25f));
    ui().send(EngineEvent::param_value(ParamIndex{6}, 0.25f));
    drain();
    link.end().publish_host(5, 0.75f);
    ui().poll_host([](std::uint32_t, float) {});
    link.end().publish_host(6, 0.5f);  // not polled yet
    for (std::uint32_t k = 0; k < CAPACITY + 1; ++k) ui().send(EngineEvent::marker());
    ASSERT_TRUE(drain().resync);
    // The resync uses the polled 0.75 for parameter 5 and keeps the audio side's unpolled 0.5 for
    // parameter 6, and the host hears both in the full N-value resend.
    EXPECT_EQ(engine.params[5], 0.75f);
    EXPECT_EQ(engine.params[6], 0.5f);
    const auto values = only(rec.calls, Call::ParamValue);
    ASSERT_EQ(values.size(), N);
    EXPECT_EQ(values[5].v, 0.75);
    EXPECT_EQ(values[6].v, 0.5);
}

// While inactive the main thread drains: host events only, and the next engine starts from the
// last values.
TEST_F(LinkTest, MainThreadFormFeedsTheNextEngine) {
    ui().send(EngineEvent::param_value(ParamIndex{10}, 42.0f));
    ui().send(EngineEvent::shown(0, 2));
    rec.calls.clear();
    // The engine-less form applies both events, but only the host value makes a call; the page
    // change has no engine to reach.
    const auto r = link.ui_to_host(host);
    EXPECT_EQ(r.applied, 2u);
    EXPECT_EQ(rec.calls, (std::vector<Call>{{Call::ParamValue, 10, 42.0}}));
    link.end().publish_host(11, 43.0f);  // a host value flushed while inactive

    fakes::Engine next;
    // The next engine starts from the values held on the audio side: the drained 42, the published
    // 43, and the default 3.0 everywhere else.
    link.start_engine(next);
    EXPECT_EQ(next.params[10], 42.0f);
    EXPECT_EQ(next.params[11], 43.0f);
    EXPECT_EQ(next.params[12], defaults()[12]);
}

// Index N and index 1000 fall outside the table, and send throws base::Invariant carrying the
// filled PARAM_OUTSIDE message with the event's index and N.
TEST_F(LinkTest, IndexOutsideTheTableStops) {
    for (const auto& e : {EngineEvent::param_value(ParamIndex{N}, 0.0f), EngineEvent::gesture_begin(ParamIndex{N}),
                          EngineEvent::gesture_end(ParamIndex{1000})}) {
        try {
            ui().send(e);
            ADD_FAILURE() << "no stop";
        } catch (const base::Invariant& x) {
            EXPECT_EQ(std::string(x.what()), messages::fill(messages::PARAM_OUTSIDE, e.index, N));
        }
    }
    EXPECT_EQ(std::string(messages::fill(messages::PARAM_OUTSIDE, 395, 395)),
              "parameter 395 is outside a table of 395 parameters");
    // A rejected send queues nothing, so the drain applies no events.
    EXPECT_EQ(drain().applied, 0u);
}

TEST(Bridge, DefaultsMustMatchTheCount) {
    const std::vector<float> d(3, 0.0f);
    // A default count that differs from the parameter count is refused, and so is a ring capacity
    // of 0.
    EXPECT_THROW((void)native::bridge(d, 4, 8), base::Invariant);
    EXPECT_THROW((void)native::bridge(d, 3, 0), base::Invariant);
    auto b = native::bridge_with_frame(d, 3, 8, 16);
    // The frame capacity given to bridge_with_frame shows on both the editor end and the audio
    // end.
    EXPECT_EQ(b.ui.telemetry().frame_capacity(), 16u);
    EXPECT_EQ(b.engine.tap().frame_capacity(), 16u);
    // The shell boxes the editor end behind the interface and moves the audio end into its Link.
    std::unique_ptr<link::EngineLink> boxed = std::make_unique<native::UiLink>(std::move(b.ui));
    std::optional<link::Link> shell(std::in_place, std::move(b.engine));
    // A send through the EngineLink interface still reaches the host through the engine-less
    // drain.
    boxed->send(EngineEvent::param_value(ParamIndex{2}, 1.5f));
    fakes::Recorder rec;
    fakes::Host host(&rec);
    EXPECT_EQ(shell->ui_to_host(host).applied, 1u);
    EXPECT_EQ(rec.calls, (std::vector<Call>{{Call::ParamValue, 2, 1.5}}));
}

}  // namespace
