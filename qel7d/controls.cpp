/*
 * Builds the binding of every faceplate control for one edit-layer cell. controls_for fills the
 * header strip, the two layer pages and the effects page. Each layer page's 85 body rows come from
 * layer_body, built once per layer with that layer's parameter indices, then moved into the named
 * fields in row order. Dim rules wrap the controls whose setting has no effect in some patches.
 * Only the layer tabs and the Random buttons are handed the edit-layer cell.
 */
#include "qel7d/controls.h"

#include <array>
#include <cassert>
#include <string>

#include "qel7d/bindings.h"
#include "qel7d/matrix.h"
#include "qel7d/messages.h"

namespace qel7d::controls {
namespace {

using ondrel_model::binding::Described;
using ondrel_model::binding::PresetButton;
using ondrel_model::binding::PresetCommand;
using ondrel_model::binding::PresetCommandKind;
using ondrel_model::binding::TabButton;
using ondrel_model::binding::Unbound;
using P = ParamId;

// Must equal the number of rows layer_body puts: 12 oscillator, 5 mixer, 11 filter, 9 LFO, 10
// envelope, 21 voice, 3 layer and 14 arpeggiator rows add up to 85.
constexpr std::size_t LAYER_BODY = 85;  // the rows after a layer page's first four

BoxedBinding unbound() { return std::make_unique<Unbound>(); }

// The lambda holds the view, not a copy of the text, so `text` must outlive every binding made
// with it; the tip does not depend on the model.
Described::DescribeFn fixed(std::string_view text) {
    return [text](const Model&) { return std::optional<std::string>(text); };
}

BoxedBinding random_button(const layers::EditLayer& edit_layer, std::uint32_t layer) {
    // Layer 0 gets the first page's tip; any other layer gets the second's.
    const std::string_view tip = layer == 0 ? messages::TIP_RANDOM_L1 : messages::TIP_RANDOM_L2;
    return edit_layer.noting(Described(fixed(tip), std::make_unique<PresetCommand>(PresetCommandKind::Random)), layer);
}

// The rows of a layer page after its scope, meter, Mod Matrix and Random buttons, in row order.
std::array<BoxedBinding, LAYER_BODY> layer_body(std::uint32_t L) {
    // p maps a per-layer parameter id to layer L's index, so both pages are built from one row
    // list.
    const auto p = [L](ParamId id) { return patch(L, id); };
    std::array<BoxedBinding, LAYER_BODY> b;
    std::size_t n = 0;
    // at() throws if more rows are put than LAYER_BODY; too few rows are caught only by the assert
    // below, in debug builds.
    const auto put = [&](BoxedBinding binding) { b.at(n++) = std::move(binding); };
    // Puts `count` consecutive rows, each a separate radio binding over the same parameter.
    const auto radios = [&](ParamId id, int count) {
        for (int i = 0; i < count; ++i) put(radio(p(id)));
    };

    // OSC 1, OSC 2
    put(knob(p(P::OSC1_WAVE)));
    put(fader(p(P::OSC1_OCTAVE)));
    put(fader(p(P::OSC1_COARSE)));
    put(fader(p(P::OSC1_FINE)));
    put(fader(p(P::OSC1_PW)));
    // Osc 1 free-run is drawn dimmed while this layer's Cross Mod is Sync.
    put(dim(toggle(p(P::OSC1_FREE_RUN)), sync_slave(L)));
    put(knob(p(P::OSC2_WAVE)));
    put(fader(p(P::OSC2_OCTAVE)));
    put(fader(p(P::OSC2_COARSE)));
    put(fader(p(P::OSC2_FINE)));
    put(fader(p(P::OSC2_PW)));
    put(toggle(p(P::OSC2_FREE_RUN)));
    // MIXER
    put(fader(p(P::OSC1_LEVEL)));
    put(fader(p(P::OSC2_LEVEL)));
    put(fader(p(P::SUB_LEVEL)));
    put(fader(p(P::NOISE_LEVEL)));
    put(rocker(p(P::NOISE_COLOR)));
    // FILTER
    radios(P::FILTER_MODE, 4);
    put(dim(rocker(p(P::FILTER_SLOPE)), filter_notch(L)));
    put(fader(p(P::HPF_CUTOFF)));
    // The cutoff fader takes its Cutoff and Tuned indices from the layer number, not from p.
    put(cutoff_fader(L));
    put(toggle(p(P::CUTOFF_TUNED)));
    put(fader(p(P::FILTER_KEY_TRACK)));
    put(fader(p(P::RESONANCE)));
    put(fader(p(P::DRIVE)));
    // LFO 1, LFO 2
    put(knob(p(P::LFO1_SHAPE)));
    put(fader(p(P::LFO1_RATE)));
    put(toggle(p(P::LFO1_SYNC)));
    // LFO 1 delay and fade are dimmed while LFO 1 free-run is at or above 0.5.
    put(dim(fader(p(P::LFO1_DELAY_TIME)), free_run(L)));
    put(dim(fader(p(P::LFO1_FADE)), free_run(L)));
    put(toggle(p(P::LFO1_FREE_RUN)));
    put(knob(p(P::LFO2_SHAPE)));
    put(fader(p(P::LFO2_RATE)));
    put(toggle(p(P::LFO2_SYNC)));
    // ENV 1, ENV 2
    put(fader(p(P::ENV1_ATTACK)));
    put(fader(p(P::ENV1_DECAY)));
    put(fader(p(P::ENV1_SUSTAIN)));
    put(fader(p(P::ENV1_RELEASE)));
    put(rocker(p(P::ENV1_SHAPE)));
    put(fader(p(P::ENV2_ATTACK)));
    put(fader(p(P::ENV2_DECAY)));
    put(fader(p(P::ENV2_SUSTAIN)));
    put(fader(p(P::ENV2_RELEASE)));
    put(rocker(p(P::ENV2_SHAPE)));
    // VOICE
    radios(P::STACK_WIDTH, 6);
    put(rocker(p(P::VOICE_MODE)));
    // Legato is dimmed unless Voice is Solo; stack phase below is dimmed only when both
    // oscillators run free.
    put(dim(toggle(p(P::LEGATO)), legato_poly(L)));
    put(fader(p(P::UNISON_DETUNE)));
    put(fader(p(P::PORTAMENTO_TIME)));
    put(fader(p(P::SPREAD)));
    put(dim(fader(p(P::STACK_PHASE)), stack_phase(L)));
    radios(P::STACK_DISTRIB, 3);
    radios(P::CROSS_MOD_TYPE, 5);
    // Cross Mod amount is dimmed unless the type is FM.
    put(dim(fader(p(P::CROSS_MOD_AMOUNT)), unless_fm(L)));
    // LAYER
    put(fader(p(P::LAYER_LEVEL)));
    put(knob(p(P::LAYER_PAN)));
    put(knob(p(P::LAYER_DETUNE)));
    // ARPEGGIATOR
    put(toggle(arp(L, 0)));
    for (int i = 0; i < 5; ++i) put(radio(arp(L, 2)));
    for (int i = 0; i < 4; ++i) put(radio(arp(L, 3)));
    put(toggle(arp(L, 1)));
    put(knob(arp(L, 4)));
    put(knob(arp(L, 5)));
    put(knob(arp(L, 6)));
    assert(n == LAYER_BODY);
    return b;
}

}  // namespace

faceplate::Controls controls_for(const layers::EditLayer& edit_layer) {
    faceplate::Controls c;

    // Header strip.
    c.program = std::make_unique<PresetButton>();
    c.browse = std::make_unique<PresetCommand>(PresetCommandKind::Browse);
    c.save = std::make_unique<PresetCommand>(PresetCommandKind::Save);
    c.save_as = std::make_unique<PresetCommand>(PresetCommandKind::SaveAs);
    c.copy_layer = layers::key_binding(fixed(messages::TIP_COPY_LAYER));
    c.reset_layer = layers::key_binding(fixed(messages::TIP_RESET_LAYER));
    // The two layer tabs share the edit-layer cell; the third tab is a plain TabButton.
    c.main_0 = edit_layer.tab(TabButton(), 0);
    c.main_1 = edit_layer.tab(TabButton(), 1);
    c.main_2 = std::make_unique<TabButton>();
    c.layer2_on = layer2_switch();

    // The two layer pages.
    c.scope_l1 = unbound();
    c.layer_l1 = unbound();
    c.matrix_l1 = matrix::button(0);
    c.random_l1 = random_button(edit_layer, 0);
    c.scope_l2 = unbound();
    c.layer_l2 = unbound();
    c.matrix_l2 = matrix::button(1);
    c.random_l2 = random_button(edit_layer, 1);
    c.lfo2_link = toggle(key(3));
    {
        // Each body is moved out row by row; reusing `body` for layer 1 overwrites layer 0's
        // emptied slots.
        auto body = layer_body(0);
        std::size_t i = 0;
// Each expansion moves the next body slot into the named field, so the row-list macro must name
// the fields in the order layer_body puts them.
#define QEL7D_TAKE(field, ...) c.field = std::move(body[i++]);
        QEL7D_LAYER_BODY_ROWS(QEL7D_TAKE, l1)
        body = layer_body(1);
        i = 0;
        QEL7D_LAYER_BODY_ROWS(QEL7D_TAKE, l2)
#undef QEL7D_TAKE
    }

    // Effects page.
    c.mixer_l1 = unbound();
    c.mixer_l2 = dim(unbound(), layer2_off());
    c.dyn_in = unbound();
    c.dyn_gr = unbound();
    c.dyn_out = unbound();
    c.master = unbound();
    // The split point is dimmed when either Layer 2 or Split is off; the Split switch itself is
    // dimmed only when Layer 2 is off.
    c.split_point = dim(fader(key(2)), split_off());
    c.split = dim(toggle(key(1)), layer2_off());
    // Level, pan and detune bind the same layer-0 indices as the layer page's LAYER rows, so two
    // controls edit each of them.
    c.mixer_level_l1 = fader(patch(0, P::LAYER_LEVEL));
    c.mixer_pan_l1 = knob(patch(0, P::LAYER_PAN));
    c.mixer_detune_l1 = knob(patch(0, P::LAYER_DETUNE));
    c.layer_mute_l1 = toggle(patch(0, P::LAYER_MUTE));
    // Layer 2's strip is dimmed while Layer 2 is off; layer 1's strip never is.
    c.mixer_level_l2 = dim(fader(patch(1, P::LAYER_LEVEL)), layer2_off());
    c.mixer_pan_l2 = dim(knob(patch(1, P::LAYER_PAN)), layer2_off());
    c.mixer_detune_l2 = dim(knob(patch(1, P::LAYER_DETUNE)), layer2_off());
    c.layer_mute_l2 = dim(toggle(patch(1, P::LAYER_MUTE)), layer2_off());
    c.dynamics_on = toggle(global(P::DYNAMICS_ON));
    c.dynamics_threshold = knob(global(P::DYNAMICS_THRESHOLD));
    c.dynamics_ratio = knob(global(P::DYNAMICS_RATIO));
    c.dynamics_attack = knob(global(P::DYNAMICS_ATTACK));
    c.dynamics_release = knob(global(P::DYNAMICS_RELEASE));
    c.dynamics_makeup = knob(global(P::DYNAMICS_MAKEUP));
    c.dynamics_drive = knob(global(P::DYNAMICS_DRIVE));
    c.dynamics_mix = fader(global(P::DYNAMICS_MIX));
    c.master_tune = fader(global(P::MASTER_TUNE));
    c.master_volume = fader(global(P::MASTER_VOLUME));
    c.master_drift = fader(global(P::MASTER_DRIFT));
    // Both quality buttons are radio bindings over the one QUALITY parameter.
    c.quality_0 = radio(global(P::QUALITY));
    c.quality_1 = radio(global(P::QUALITY));
    c.limiter_on = toggle(global(P::LIMITER_ON));
    c.phaser_on = toggle(global(P::PHASER_ON));
    c.phaser_rate = fader(global(P::PHASER_RATE));
    c.phaser_depth = fader(global(P::PHASER_DEPTH));
    c.phaser_fb = fader(global(P::PHASER_FB));
    c.phaser_stereo = fader(global(P::PHASER_STEREO));
    c.phaser_mix = fader(global(P::PHASER_MIX));
    c.chorus_on = toggle(global(P::CHORUS_ON));
    c.chorus_rate = fader(global(P::CHORUS_RATE));
    c.chorus_depth = fader(global(P::CHORUS_DEPTH));
    c.chorus_mix = fader(global(P::CHORUS_MIX));
    c.delay_on = toggle(global(P::DELAY_ON));
    c.delay_time = fader(global(P::DELAY_TIME));
    c.delay_sync = toggle(global(P::DELAY_SYNC));
    c.delay_feedback = fader(global(P::DELAY_FEEDBACK));
    c.delay_mix = fader(global(P::DELAY_MIX));
    c.delay_pingpong = toggle(global(P::DELAY_PINGPONG));
    c.reverb_on = toggle(global(P::REVERB_ON));
    c.reverb_size = fader(global(P::REVERB_SIZE));
    c.reverb_decay = fader(global(P::REVERB_DECAY));
    c.reverb_damp = fader(global(P::REVERB_DAMP));
    c.reverb_mix = fader(global(P::REVERB_MIX));
    return c;
}

}  // namespace qel7d::controls
