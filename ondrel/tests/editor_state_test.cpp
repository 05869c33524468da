/*
 * Drives EditorState against a FakeLink that records each event and each value load sent to the
 * engine, and queues host values for the state to drain. Each test gets a fresh state over
 * qel7d::PARAMS, so the first sent event is always the Shown announcement from construction. Tests
 * that count events clear log.sent first. The tests cover several paths: host values taken by
 * pump, UI edits sent out as gestures, host snapshots, UI key/value pairs and preset loads. Each
 * checks the values, the pending host-change flag and the undo stack.
 */
#include "ondrel/editor_state.h"

#include <gtest/gtest.h>

#include <deque>

#include "ondrel-bridge/telemetry.h"
#include "qel7d/params.h"

namespace {

using namespace ondrel::editor;
using ondrel_bridge::event::EngineEvent;
using ondrel_bridge::event::EventKind;
using ondrel_model::Origin;

// Records what the editor sends and feeds it host values.
struct FakeLink final : ondrel_bridge::link::EngineLink {
    // Owned by the fixture; the link keeps only a reference, and the state that owns the link is
    // destroyed before it.
    struct Log {
        std::vector<EngineEvent> sent;
        // Pairs of parameter id and value, handed to the sink front first, so the state sees them
        // in queue order.
        std::deque<std::pair<std::uint32_t, float>> host;
        std::vector<std::vector<float>> loads;
    };
    explicit FakeLink(Log& log) : log_(log), telemetry_(ondrel_bridge::telemetry::telemetry()) {}
    void send(const EngineEvent& e) override { log_.sent.push_back(e); }
    // Each call empties the queue, so a second pump sees nothing until a test refills log.host.
    void poll_host(ondrel_bridge::link::HostValueSink sink) override {
        while (!log_.host.empty()) {
            sink(log_.host.front().first, log_.host.front().second);
            log_.host.pop_front();
        }
    }
    // Copies the whole span, so loads[0][19] is parameter 19 of the first load.
    void load(std::span<const float> values) override { log_.loads.emplace_back(values.begin(), values.end()); }
    ondrel_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }
    Log& log_;
    ondrel_bridge::telemetry::Telemetry telemetry_;
};

struct EditorStateTest : ::testing::Test {
    EditorStateTest()
        : state(qel7d::PARAMS, std::make_unique<FakeLink>(log), 1060, 586, {{"main", 3}}) {}
    // Declared before state so that it exists when the constructor binds FakeLink to it.
    FakeLink::Log log;
    EditorState state;
};

TEST_F(EditorStateTest, CreationAnnouncesTheShownPage) {
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].kind, EventKind::Shown);
    EXPECT_EQ(log.sent[0].group, 0);
    EXPECT_EQ(log.sent[0].page(), 0);
}

TEST_F(EditorStateTest, PumpTakesHostValuesWithoutEchoingThem) {
    log.sent.clear();
    // Three pairs, but pump reports 2: the pair for id 9999 is not taken into values().
    log.host = {{19, 440.0f}, {4, 0.25f}, {9999, 1.0f}};
    EXPECT_EQ(state.pump(), 2u);
    EXPECT_EQ(state.values()[19], 440.0f);
    EXPECT_EQ(state.values()[4], 0.25f);
    // Values from the host are not sent back, do not mark host changes pending and leave no undo
    // entry.
    EXPECT_TRUE(log.sent.empty());
    EXPECT_FALSE(state.host_changes_pending());
    EXPECT_TRUE(state.model().undo_stack().done().empty());
}

TEST_F(EditorStateTest, UiEditsReachTheLinkAsGestures) {
    log.sent.clear();
    auto edit = state.model().edit(Origin::Ui);
    edit.begin(19);
    edit.set(19, 500.0f);
    edit.end(19);
    state.pump();
    ASSERT_EQ(log.sent.size(), 3u);
    EXPECT_EQ(log.sent[0].kind, EventKind::GestureBegin);
    EXPECT_EQ(log.sent[1].kind, EventKind::Value);
    EXPECT_EQ(log.sent[1].value, 500.0f);
    EXPECT_EQ(log.sent[2].kind, EventKind::GestureEnd);
    // Taking the flag clears it, as the next line checks.
    EXPECT_TRUE(state.take_host_changes_pending());
    EXPECT_FALSE(state.host_changes_pending());
    EXPECT_EQ(state.model().log().size(), 0u);  // compacted with the link's cursor alone
}

TEST_F(EditorStateTest, SnapshotRestartsFromDefaultsAndLoadsTheLink) {
    // The UI edit to 4 is undone by the snapshot, which names only 19: every unnamed parameter
    // returns to its default.
    state.model().edit(Origin::Ui).set(4, 0.1f);
    state.handle_host(ondrel_model::controller::host::Snapshot{{{19, 300.0f}}});
    EXPECT_EQ(state.values()[19], 300.0f);
    EXPECT_EQ(state.values()[4], qel7d::PARAMS[4].default_value);
    ASSERT_EQ(log.loads.size(), 1u);
    EXPECT_EQ(log.loads[0][19], 300.0f);
    EXPECT_TRUE(state.host_changes_pending());
    // The earlier UI edit leaves no undo entry once the snapshot is handled.
    EXPECT_TRUE(state.model().undo_stack().done().empty());
}

TEST_F(EditorStateTest, UiPairsRoundTripInOrder) {
    // The pairs come back from ui_state in the order given.
    state.restore_ui_state({{"page.main", "1"}, {"preset.name", "Bass One"}, {"preset.comment", "deep"},
                            {"preset.place", "user:Bass"}, {"preset.modified", "1"}});
    const UiPairs expected = {{"page.main", "1"}, {"preset.name", "Bass One"}, {"preset.comment", "deep"},
                              {"preset.place", "user:Bass"}, {"preset.modified", "1"}};
    EXPECT_EQ(state.ui_state(), expected);
    EXPECT_EQ(log.sent.back().kind, EventKind::Shown);
    EXPECT_EQ(log.sent.back().page(), 1);

    // Restoring clears the identity first; bad pages, unknown groups and factory places with no
    // factory list leave things alone.
    state.restore_ui_state({{"page.main", "3"}, {"page.other", "0"}, {"preset.place", "factory:Pads"}, {"page.main", "+2"}});
    EXPECT_EQ(state.ui_state(), (UiPairs{{"page.main", "2"}}));
    // "user:" is kept with an empty category, while -1 and 65536 leave page 2 in place.
    state.restore_ui_state({{"preset.place", "user:"}, {"page.main", "-1"}, {"page.main", "65536"}});
    EXPECT_EQ(state.ui_state(), (UiPairs{{"page.main", "2"}, {"preset.place", "user:"}}));
}

TEST_F(EditorStateTest, FactoryPlacesNeedAKnownCategory) {
    const ondrel_model::preset::FactoryPreset factory[] = {{"Pads", "Glass", ""}};
    state.set_presets(base::Shared<std::unique_ptr<ondrel::presets::PresetStore>>::make(
                          std::make_unique<ondrel::presets::MemoryStore>()),
                      factory);
    state.restore_ui_state({{"preset.place", "factory:Pads"}});
    EXPECT_EQ(state.preset_place(), (Place{Place::Kind::Factory, "Pads"}));
    state.restore_ui_state({{"preset.place", "factory:Leads"}});
    EXPECT_FALSE(state.preset_place().has_value());
    EXPECT_EQ((**state.store().try_borrow())->tree().size(), 1u);
}

TEST_F(EditorStateTest, PresetLoadIsOneUiGroupAfterAMarker) {
    log.sent.clear();
    ondrel_model::preset::Preset p;
    p.name = "Warm";
    p.values = {{19, 2000.0f}, {4, 0.5f}};
    // Two values, but one undo entry, and the Marker goes out before any of them.
    state.load_preset(p);
    ASSERT_FALSE(log.sent.empty());
    EXPECT_EQ(log.sent[0].kind, EventKind::Marker);
    EXPECT_EQ(state.values()[19], 2000.0f);
    EXPECT_EQ(state.preset_name(), "Warm");
    EXPECT_TRUE(state.host_changes_pending());
    EXPECT_EQ(state.model().undo_stack().done().size(), 1u);
}

}  // namespace
