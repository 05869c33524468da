/*
 * Feeds single bindings synthetic gesture events, each inside its own edit with UI origin, and
 * checks the model values, the undo depth, open gestures and queued requests that result. The
 * fixture gives host writes and an undo counter; the rocker, the Layer 2 switch and the layer-0
 * cutoff fader are attached to their faceplate controls before use. The cutoff tests trace the
 * tuned mode, where position 0 to 1 maps to whole notes 12 to 60, against the stock untuned fader.
 * The last tests drive the layer tabs and Random buttons through the shared edit-layer cell, and
 * check the id mapping of each layer's own parameters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qel7d/bindings.h"
#include "qel7d/controls.h"
#include "qel7d/layers.h"
#include "qel7d/params.h"

namespace {

using namespace qel7d::controls;
using ondrel_core::geom::Point;
using ondrel_core::geom::Vec2;
using ondrel_core::input::Button;
using ondrel_core::input::Modifiers;
using ondrel_model::model::Model;
using ondrel_model::Origin;
using qel7d::PARAMS;
using qel7d::faceplate::CONTROLS;
using qel7d::faceplate::LAYOUT;
namespace ev = ondrel_core::gesture::event;
namespace rq = ondrel_model::request;

// Shift gives the fine drag in the cutoff tests; command turns a rocker click into a reset.
constexpr Modifiers SHIFT{1, 0, 0, 0};
constexpr Modifiers COMMAND{0, 0, 1, 1};

struct Gestures : ::testing::Test {
    Model model{PARAMS};

    // Every event gets its own UI edit, so each value change is a separate undo step unless a
    // gesture groups it.
    void send(Binding& b, const ControlEvent& e) {
        auto edit = model.edit(Origin::Ui);
        b.on_event(e, edit);
    }
    void host(ParamIndex id, float v) {
        auto edit = model.edit(Origin::Host);
        edit.set(id, v);
    }
    // Counts the steps on the undo stack's done side.
    std::size_t undo_steps() const { return model.undo_stack().done().size(); }
};

// ---- Rocker ----

TEST_F(Gestures, RockerClicksFlipWheelsStepCommandResets) {
    // Attached to control row 30, whose tip row names this id.
    Rocker r(18);  // "L1 Noise Colour": White, Pink
    ASSERT_EQ(r.attach(CONTROLS[30], PARAMS, LAYOUT), std::nullopt);
    // A click with no modifiers moves the rocker from 0 to 1 whatever the count.
    send(r, ev::Click{{}, 1});
    EXPECT_EQ(model.value(18), 1.0f);
    send(r, ev::Click{{}, 2});  // any count flips
    EXPECT_EQ(model.value(18), 0.0f);
    EXPECT_EQ(undo_steps(), 2u);

    // The wheel only moves towards the other position: +1 at 0 and -1 at 1 change nothing and add
    // no undo step.
    send(r, ev::Wheel{{}, Vec2{0, 1}});  // already at 0: nothing
    EXPECT_EQ(undo_steps(), 2u);
    // -3 moves it to 1 in one step, giving three steps in all.
    send(r, ev::Wheel{{}, Vec2{0, -3}});
    EXPECT_EQ(model.value(18), 1.0f);
    send(r, ev::Wheel{{}, Vec2{0, -1}});  // already at 1
    EXPECT_EQ(undo_steps(), 3u);
    EXPECT_EQ(r.display(model).value, 1.0f);
    // steps 2 tells the view the control has two positions.
    EXPECT_EQ(r.display(model).steps, 2);

    // A command click writes the default instead of flipping, as a fourth step.
    send(r, ev::Click{COMMAND, 1});
    EXPECT_EQ(model.value(18), 0.0f);  // the default
    EXPECT_EQ(undo_steps(), 4u);
    // A drag leaves the rocker's value as it was and closes the gesture it opened.
    send(r, ev::DragBegin{{}, Point{0, 0}});
    send(r, ev::Drag{{}, Vec2{0, -30}, Point{0, -30}});
    send(r, ev::DragEnd{{}, {}});
    EXPECT_EQ(model.value(18), 0.0f);
    EXPECT_FALSE(model.any_gesture_open());
}

// ---- Layer 2 switch ----

TEST_F(Gestures, Layer2SwitchTurnsOnBelowHalf) {
    // The switch watches only id 377, row 190's parameter.
    auto sw = layer2_switch();
    EXPECT_EQ(sw->attach(CONTROLS[9], PARAMS, LAYOUT), std::nullopt);
    ASSERT_EQ(sw->params().size(), 1u);
    EXPECT_EQ(sw->params()[0], 377u);

    // Any click, modifiers and count included, flips it; the model keeps the toggle whole.
    send(*sw, ev::Click{COMMAND, 3});
    EXPECT_EQ(model.value(377), 1.0f);
    EXPECT_EQ(sw->display(model).value, 1.0f);
    send(*sw, ev::Click{{}, 1});
    EXPECT_EQ(model.value(377), 0.0f);
    EXPECT_EQ(undo_steps(), 2u);
    // Neither a press nor a wheel step adds an undo step.
    send(*sw, ev::Press{{}, Point{970, 60}, Button::Left, 0});
    send(*sw, ev::Wheel{{}, Vec2{0, 1}});
    EXPECT_EQ(undo_steps(), 2u);
    // The switch gives no tip.
    EXPECT_EQ(sw->describe(model), std::nullopt);
}

// ---- Cutoff fader ----

struct Cutoff : Gestures {
    // The layer-0 fader, attached to control row 37.
    BoxedBinding fader = cutoff_fader(0);
    void SetUp() override { ASSERT_EQ(fader->attach(CONTROLS[37], PARAMS, LAYOUT), std::nullopt); }
    // Reads the cutoff frequency, id 19.
    float hz() const { return model.value(19); }
};

// Note number from frequency: 440 Hz gives 69, 261.6256 Hz gives 60.
float note_of(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

// The fader watches the cutoff, then the tuned switch; the layer-1 fader watches the same ids plus
// 75: 94 and 101.
TEST_F(Cutoff, WatchesCutoffThenTuned) {
    ASSERT_EQ(fader->params().size(), 2u);
    EXPECT_EQ(fader->params()[0], 19u);
    EXPECT_EQ(fader->params()[1], 26u);
    auto l2 = cutoff_fader(1);
    EXPECT_EQ(l2->params()[0], 94u);
    EXPECT_EQ(l2->params()[1], 101u);
}

// Tuned position p stands for note 12 + 48p, rounded and clamped: 0 is note 12, 1 is note 60, and
// 0.5 is note 36; 47.5/48 gives note 59.5, which rounds to 60, while 0 Hz and 16000 Hz clamp to
// the ends.
TEST_F(Cutoff, PositionsAndFrequencies) {
    EXPECT_FLOAT_EQ(CutoffFader::tuned_position(440.0f * std::exp2(-57.0f / 12.0f)), 0.0f);  // note 12
    EXPECT_FLOAT_EQ(CutoffFader::tuned_position(261.6256f), 1.0f);                           // C4
    EXPECT_EQ(CutoffFader::tuned_position(16000.0f), 1.0f);
    EXPECT_EQ(CutoffFader::tuned_position(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CutoffFader::tuned_hz(1.0f), 261.62556f);
    EXPECT_FLOAT_EQ(CutoffFader::tuned_hz(0.5f), 440.0f * std::exp2(-33.0f / 12.0f));  // note 36
    EXPECT_FLOAT_EQ(CutoffFader::tuned_hz(47.5f / 48.0f), 261.62556f);                 // 59.5 rounds up
}

TEST_F(Cutoff, TunedDragWritesWholeSemitones) {
    // Tuned mode on, starting halfway, at note 36.
    host(26, 1.0f);
    host(19, CutoffFader::tuned_hz(0.5f));
    send(*fader, ev::DragBegin{{}, Point{849, 170}});
    // 82-pixel track, 10.8-pixel cap: 1/71.2 of the range per pixel.
    for (int i = 1; i <= 10; ++i) {
        // One pixel up per event; after each, the frequency must sit on a whole note and the
        // display on that note's position.
        send(*fader, ev::Drag{{}, Vec2{0, -1}, Point{849, 170.0f - i}});
        const float n = note_of(hz());
        EXPECT_NEAR(n, std::round(n), 1e-3f);
        EXPECT_NEAR(fader->display(model).value, (std::round(n) - 12.0f) / 48.0f, 1e-5f);
    }
    // 10 pixels: 0.5 + 10/71.2 = 0.6404 of 48 notes above 12: note 42.7 -> 43.
    EXPECT_NEAR(note_of(hz()), 43.0f, 1e-3f);
    // With shift 1/712 per pixel: 20 more pixels reach 0.6685, note 44.09 -> 44.
    send(*fader, ev::Drag{SHIFT, Vec2{0, -20}, Point{849, 140}});
    // The shift drag stays in the tuned, whole-note mode.
    EXPECT_NEAR(note_of(hz()), 44.0f, 1e-3f);
    send(*fader, ev::DragEnd{{}, {}});
    EXPECT_FALSE(model.any_gesture_open());
    // The whole drag, shift part included, is one undo step.
    EXPECT_EQ(undo_steps(), 1u);
}

// Untuned, 7.12 pixels at 1/71.2 per pixel raise the normalised value by 0.1.
TEST_F(Cutoff, UntunedDragIsTheStockFader) {
    const float start = model.get_normalized(19);
    send(*fader, ev::DragBegin{{}, Point{849, 170}});
    send(*fader, ev::Drag{{}, Vec2{0, -7.12f}, Point{849, 163}});
    send(*fader, ev::DragEnd{{}, {}});
    EXPECT_NEAR(model.get_normalized(19), start + 0.1f, 1e-5f);
    const float n = note_of(hz());
    // The result falls between notes, so no rounding took place.
    EXPECT_GT(std::fabs(n - std::round(n)), 1e-3f);  // continuous
    EXPECT_EQ(fader->display(model).value, model.get_normalized(19));
}

// Turning the switch off mid-drag leaves the drag tuned until it ends.
TEST_F(Cutoff, TunedDragOutlivesTheSwitch) {
    host(26, 1.0f);
    send(*fader, ev::DragBegin{{}, Point{849, 170}});
    host(26, 0.0f);
    send(*fader, ev::Drag{{}, Vec2{0, -5}, Point{849, 165}});
    const float n = note_of(hz());
    EXPECT_NEAR(n, std::round(n), 1e-3f);
    send(*fader, ev::DragEnd{{}, {}});
    EXPECT_FALSE(model.any_gesture_open());
}

// 16000 Hz is read as the clamped top, note 60, so -1 gives note 59 at 246.94 Hz; +5 from there
// stops at 60.
TEST_F(Cutoff, TunedWheelMovesOneSemitone) {
    host(26, 1.0f);
    host(19, 16000.0f);
    send(*fader, ev::Wheel{{}, Vec2{0, -1}});
    EXPECT_NEAR(hz(), 246.94f, 0.01f);  // B3: from the clamped C4
    send(*fader, ev::Wheel{{}, Vec2{0, 5}});
    EXPECT_NEAR(note_of(hz()), 60.0f, 1e-3f);
    // Each wheel event is one undo step.
    EXPECT_EQ(undo_steps(), 2u);
}

// Tuned, at note 12, with the cap at the bottom of the track.
TEST_F(Cutoff, TunedPressOffTheCapJumpsOnClick) {
    host(26, 1.0f);
    host(19, CutoffFader::tuned_hz(0.0f));  // cap at the bottom: y 200.2 to 211
    send(*fader, ev::Press{{}, Point{849, 205}, Button::Left, 0});
    send(*fader, ev::Click{{}, 1});
    // A press on the cap followed by a click leaves the note where it was.
    EXPECT_NEAR(note_of(hz()), 12.0f, 1e-3f);  // a press on the cap arms nothing
    // A press off the cap, 5.4 below 129, followed by a click jumps to note 60, the first undo
    // step.
    send(*fader, ev::Press{{}, Point{849, 129 + 5.4f}, Button::Left, 0});
    send(*fader, ev::Click{{}, 1});
    EXPECT_NEAR(note_of(hz()), 60.0f, 1e-3f);
    // A right press with a double click resets to the default, the second undo step.
    send(*fader, ev::Press{{}, Point{849, 205}, Button::Right, 0});
    send(*fader, ev::Click{{}, 2});  // double click resets
    EXPECT_EQ(hz(), PARAMS[19].default_value);
    EXPECT_EQ(undo_steps(), 2u);
}

// ---- layer tabs and Random buttons ----

TEST(LayerTabs, PressesSetTheEditedLayer) {
    // Every control shares this cell, and all are attached so that any row can be sent to.
    qel7d::layers::EditLayer cell;
    auto controls = controls_for(cell).into_array();
    Model model{PARAMS};
    for (std::size_t i = 0; i < controls.size(); ++i)
        ASSERT_EQ(controls[i]->attach(CONTROLS[i], PARAMS, LAYOUT), std::nullopt);
    // Sends one event to a row in its own UI edit.
    const auto send = [&](std::size_t row, const ControlEvent& e) {
        auto edit = model.edit(Origin::Ui);
        controls[row]->on_event(e, edit);
    };
    // A right-button press, to show that the button does not matter.
    const ev::Press press{{}, Point{800, 60}, Button::Right, 0};

    EXPECT_EQ(cell.get(), 0u);
    // Rows 6 and 7 set the layer to 0 and 1; row 8, the effects tab, leaves it as it was.
    send(7, press);  // Layer 2 tab, any button; the press alone counts
    EXPECT_EQ(cell.get(), 1u);
    send(8, press);  // effects tab
    EXPECT_EQ(cell.get(), 1u);
    send(6, ev::Click{{}, 1});  // not a press
    EXPECT_EQ(cell.get(), 1u);
    send(6, press);
    EXPECT_EQ(cell.get(), 0u);
    // Each tab press queues a page request with its own row number, in press order; the click on
    // row 6 queued nothing.
    auto requests = model.take_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], rq::Request(rq::ShowPage{7}));
    EXPECT_EQ(requests[1], rq::Request(rq::ShowPage{8}));
    EXPECT_EQ(requests[2], rq::Request(rq::ShowPage{6}));
    // With layer 0 being edited, the Layer 2 tab shows 0.
    EXPECT_EQ(controls[7]->display(model).value, 0.0f);

    // The Random button of Layer 2: the press sets the layer, the click queues the command.
    send(102, ev::Press{{}, Point{20, 560}, Button::Left, 0});
    EXPECT_EQ(cell.get(), 1u);
    EXPECT_TRUE(model.requests().empty());
    send(102, ev::Click{{}, 1});
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.requests()[0], rq::Request(rq::PresetRandomise{}));
    // Row 13's press selects layer 0 again.
    send(13, ev::Press{{}, Point{20, 560}, Button::Left, 0});
    EXPECT_EQ(cell.get(), 0u);
}

TEST(LayerTabs, LayerParamsAreTheLayersOwn) {
    // Each layer's own ids in one list: 0-74, then 185-280, then 381-387 for layer 0, and the same
    // slots at 75-149, 281-376 and 388-394 for layer 1.
    const auto l1 = qel7d::layers::layer_params(0);
    const auto l2 = qel7d::layers::layer_params(1);
    EXPECT_EQ(l1[0], 0u);
    EXPECT_EQ(l1[74], 74u);
    EXPECT_EQ(l1[75], 185u);
    EXPECT_EQ(l1[170], 280u);
    EXPECT_EQ(l1[171], 381u);
    EXPECT_EQ(l1[177], 387u);
    EXPECT_EQ(l2[0], 75u);
    EXPECT_EQ(l2[74], 149u);
    EXPECT_EQ(l2[75], 281u);
    EXPECT_EQ(l2[170], 376u);
    EXPECT_EQ(l2[171], 388u);
    EXPECT_EQ(l2[177], 394u);
    // Slot by slot the two lists name the same parameter, one with "L1 " and the other with "L2 "
    // in front.
    for (std::size_t i = 0; i < l1.size(); ++i) {
        const auto name1 = std::string(PARAMS[l1[i]].name), name2 = std::string(PARAMS[l2[i]].name);
        EXPECT_EQ(name1.substr(0, 3), "L1 ") << i;
        EXPECT_EQ(name2, "L2 " + name1.substr(3)) << i;
    }
}

}  // namespace
