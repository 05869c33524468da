/*
 * Routes note, controller, parameter and transport input to two synth layers, each with an
 * arpeggiator, a decimation stage, a high-pass filter and a gain ramp. It renders them in
 * sub-blocks of at most 32 frames, mixes them, and runs the mix through the shared effects, master
 * volume and the limiter, with metering along the way. Notes pass through sustain-pedal
 * bookkeeping in sustained_ and the setup's key routing before reaching an arpeggiator or the
 * synth. process_block cuts sub-blocks so each arpeggiator event starts one, and advances beat_ by
 * the frames rendered. Layer 2 fades out over its ramp when switched off and is reset once that
 * ramp reaches zero.
 */
#include "qel7d/engine/engine/engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "korvane-dsp/blocks.h"

namespace qel7d_engine::engine {

using params::ParamId;

namespace {

// Anything below this from next_event is a real event to cut a sub-block at.
constexpr double INFINITE_BEAT = std::numeric_limits<double>::infinity();
// A host beat this close to the engine's own count is the same position.
constexpr double SAME_BEAT = 0.001;
// Each layer's first meter word (left; right follows) and its scope source.
constexpr std::array<std::size_t, LAYER_COUNT> LAYER_METER = {output::meter_slot::LAYER1_LEFT,
                                                              output::meter_slot::LAYER2_LEFT};
constexpr std::array<output::ScopeSource, LAYER_COUNT> LAYER_SCOPE = {output::ScopeSource::Layer1,
                                                                      output::ScopeSource::Layer2};

}  // namespace

// The two layers take different seed sets; the ramp starts settled at unity gain.
Engine::Layer::Layer(std::size_t index, float sample_rate)
    : synth(synth::LayerState::factory_default(), index == 0 ? LAYER1_SEEDS : LAYER2_SEEDS, sample_rate),
      stage(sample_rate),
      hp(sample_rate),
      ramp{{1.0f, 1.0f}, {1.0f, 1.0f}, ramp_coefficient(sample_rate)} {}

// The meter bus is shared with the effects, which write into it too.
Engine::Engine(float sample_rate)
    : sample_rate_(sample_rate),
      meters_(std::make_shared<output::MeterBus>()),
      scope_(std::make_shared<output::ScopeBus>()),
      fx_(sample_rate),
      layers_{Layer(0, sample_rate), Layer(1, sample_rate)},
      fresh_hp_(sample_rate),
      limiter_(sample_rate) {
    fx_.set_meters(meters_);
}

void Engine::reset() noexcept {
    sustained_.clear();
    for (Layer& l : layers_) {
        l.synth.reset();
        l.arp.reset();
        // The filter is restored by assigning the pristine fresh_hp_ copy.
        l.hp = fresh_hp_;
        l.stage.reset();
    }
    fx_.reset();
    limiter_.reset();
    meters_->clear();
}

// ---- Notes ----

void Engine::release(std::size_t layer, std::uint8_t channel, std::uint8_t key) noexcept {
    layers_[layer].synth.note_off(channel, key);
}

void Engine::sink_event(std::size_t layer, const arp::ArpEvent& e) noexcept {
    if (e.kind == arp::ArpEvent::Kind::On) layers_[layer].synth.note_on(e.channel, e.key, e.velocity);
    else release(layer, e.channel, e.key);
}

bool Engine::arp_busy(std::size_t layer) const noexcept {
    return layers_[layer].arp.running() || layers_[layer].arp.gate_open();
}

void Engine::note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
    if (channel >= CHANNEL_COUNT || key >= KEY_COUNT || !std::isfinite(velocity)) return;
    // Runs before routing, so a note just after layer 2 turns on meets the reset state.
    follow_layer2_switch();
    // A key held only by the pedal is released first, so the new note restarts rather than
    // stacking on the old one.
    if (sustained_.test(channel, key)) {
        sustained_.reset(channel, key);
        note_off_now(channel, key);
    }
    const LayerSetup::Targets to = setup_.route(key);
    const bool targets[LAYER_COUNT] = {to.layer1, to.layer2};
    for (std::size_t k = 0; k < LAYER_COUNT; ++k) {
        if (!targets[k]) continue;
        Layer& l = layers_[k];
        // With the arpeggiator on, the key goes to it, and its first step is placed on the host
        // grid or at the key according to host_grid().
        if (l.arp.on())
            l.arp.key_down(channel, key, host_grid() ? arp::FirstStep::OnHostGrid : arp::FirstStep::AtKey, velocity,
                           beat_);
        else l.synth.note_on(channel, key, velocity);
    }
}

void Engine::note_off_now(std::uint8_t channel, std::uint8_t key) noexcept {
    for (std::size_t k = 0; k < LAYER_COUNT; ++k)
        if (!layers_[k].arp.key_up(channel, key)) release(k, channel, key);
}

// Gathers every held (channel, key) that matches the pattern, where voice::ANY can stand for
// either field. It covers gated voices, solo-stack keys on every channel, arpeggiator keys and
// pedal-held keys.
SustainedKeys Engine::matching_down(std::uint8_t channel, std::uint8_t key) const noexcept {
    SustainedKeys down;
    const auto add = [&](std::uint8_t ch, std::uint8_t k) {
        if (voice::matches(channel, ch) && voice::matches(key, k)) down.set(ch, k);
    };
    for (const Layer& l : layers_) {
        const voice::Voices& v = l.synth.voices();
        for (std::size_t i = 0; i < voice::VOICE_COUNT; ++i)
            if (v.active()[i] != 0 && v.gate()[i] != 0) add(v.channel()[i], v.key()[i]);
        // The solo note stack keeps keys without their channels.
        for (std::size_t i = 0; i < v.solo_held_count(); ++i)
            for (std::uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch) add(ch, v.solo_held(i));
        l.arp.for_each_down(add);
    }
    // release_all runs on a copy, so sustained_ itself is left as it is here.
    SustainedKeys pending = sustained_;
    pending.release_all(add);
    return down;
}

void Engine::note_off(std::uint8_t channel, std::uint8_t key) noexcept {
    // A wildcard release expands into exact releases, and each one goes through the range and
    // sustain checks below.
    if (channel == voice::ANY || key == voice::ANY) {
        if ((channel == voice::ANY || channel < CHANNEL_COUNT) && (key == voice::ANY || key < KEY_COUNT))
            matching_down(channel, key).release_all([this](std::uint8_t ch, std::uint8_t k) { note_off(ch, k); });
        return;
    }
    if (channel >= CHANNEL_COUNT || key >= KEY_COUNT) return;
    // With the pedal down, the release is only recorded and happens when the pedal lifts.
    if (sustain_) {
        sustained_.set(channel, key);
        return;
    }
    note_off_now(channel, key);
}

void Engine::choke(std::uint8_t channel, std::uint8_t key) noexcept {
    if (!(channel == voice::ANY || channel < CHANNEL_COUNT) || !(key == voice::ANY || key < KEY_COUNT)) return;
    // Choke skips the pedal: it clears the pedal mark, releases arpeggiator and voice notes, then
    // chokes the synths.
    matching_down(channel, key).release_all([this](std::uint8_t ch, std::uint8_t k) {
        sustained_.reset(ch, k);
        note_off_now(ch, k);
    });
    for (Layer& l : layers_) l.synth.choke(channel, key);
}

void Engine::set_sustain(bool down) noexcept {
    sustain_ = down;
    // Lifting the pedal performs every deferred release.
    if (!down) sustained_.release_all([this](std::uint8_t ch, std::uint8_t key) { note_off_now(ch, key); });
}

void Engine::set_pitch_bend(float value) noexcept {
    if (!std::isfinite(value)) return;
    layers_[0].synth.set_pitch_bend(value);
    // Layer 2 receives controllers only while it is on.
    if (setup_.layer2_on) layers_[1].synth.set_pitch_bend(value);
}

void Engine::set_mod_wheel(float value) noexcept {
    if (!std::isfinite(value)) return;
    layers_[0].synth.set_mod_wheel(value);
    if (setup_.layer2_on) layers_[1].synth.set_mod_wheel(value);
}

void Engine::channel_pressure(std::uint8_t channel, float value) noexcept {
    if (channel >= CHANNEL_COUNT || !std::isfinite(value)) return;
    layers_[0].synth.channel_pressure(channel, value);
    if (setup_.layer2_on) layers_[1].synth.channel_pressure(channel, value);
}

void Engine::poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept {
    if (channel >= CHANNEL_COUNT || key >= KEY_COUNT || !std::isfinite(value)) return;
    layers_[0].synth.poly_pressure(channel, key, value);
    if (setup_.layer2_on) layers_[1].synth.poly_pressure(channel, key, value);
}

// ---- Parameters and transport ----

void Engine::set_param(std::size_t clap_id, float value) noexcept {
    if (!std::isfinite(value)) return;
    if (clap_id < params::FIRST_GLOBAL_CLAP_ID) {
        // Per-layer ids come in blocks of PATCH_COUNT: clap_id = PATCH_COUNT + 3 gives layer index
        // 1 and patch parameter 3. Ids at or past ENGINE_CLAP_ID_END are ignored.
        const std::size_t layer = clap_id / params::PATCH_COUNT;
        const ParamId e = params::PATCH_IDS[clap_id % params::PATCH_COUNT];
        layers_[layer].synth.set_param(e.index(), value);
    } else if (clap_id < params::ENGINE_CLAP_ID_END) {
        const ParamId e = params::GLOBAL_IDS[clap_id - params::FIRST_GLOBAL_CLAP_ID];
        for (Layer& l : layers_) l.synth.set_param(e.index(), value);
    }
}

void Engine::set_transport(bool playing, double beat) noexcept {
    // Stopping keeps beat_ and beat_known_ as they were.
    if (!playing) {
        playing_ = false;
        return;
    }
    const bool was_playing = playing_;
    playing_ = true;
    if (!std::isfinite(beat)) {
        beat_known_ = false;
        return;
    }
    beat_known_ = true;
    const double old = beat_;
    beat_ = beat;
    // The arpeggiators realign only on a start or a jump beyond SAME_BEAT. For example, while
    // playing at beat_ 4.0, a host beat of 4.0005 leaves them as they are.
    if (was_playing && std::fabs(beat - old) <= SAME_BEAT) return;
    for (Layer& l : layers_) l.arp.align_to_host(beat);
}

void Engine::set_arp(std::size_t layer, std::size_t field, float value) noexcept {
    if (layer >= LAYER_COUNT || !std::isfinite(value)) return;
    // Changing a setting can emit arpeggiator events, which reach the layer through sink_event.
    layers_[layer].arp.set(
        field, value, [this, layer](const arp::ArpEvent& e) { sink_event(layer, e); }, beat_);
}

void Engine::set_tempo(float bpm) noexcept {
    // Rejects zero, negative and NaN tempos.
    if (!(bpm > 0.0f) || !std::isfinite(bpm)) return;
    tempo_ = bpm;
    for (Layer& l : layers_) l.synth.set_tempo(bpm);
}

OsFactors Engine::os_factors() const noexcept {
    return engine::os_factors(layers_[0].synth.params(), layers_[1].synth.params());
}

void Engine::set_wide(bool wide) noexcept {
    for (Layer& l : layers_) {
        l.synth.set_wide(wide);
        l.stage.set_wide(wide);
    }
}

// ---- Rendering ----

void Engine::render_layer(std::size_t index, std::size_t frames, std::size_t factor, StereoGain gains,
                          synth::Lfo2Link lfo2) noexcept {
    Layer& l = layers_[index];
    const std::size_t meter_word = LAYER_METER[index];
    // Oversampled sample count of this sub-block in the layer's work buffers.
    const std::size_t m = frames * factor;
    const std::span<float> left(l.work_left.data(), m);
    const std::span<float> right(l.work_right.data(), m);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    l.synth.render_control_block(left, right, lfo2, factor);

    l.ramp.target = gains;
    // A settled ramp scales the whole block by one gain; an empty block leaves current as it was.
    if (l.ramp.settled()) {
        // A settled ramp gives the target on every frame: one gain for the whole block.
        if (frames > 0) l.ramp.current = gains;
        korvane_dsp::blocks::scale(left, gains.left);
        korvane_dsp::blocks::scale(right, gains.right);
    } else {
        // One ramp step per host frame, applied to all `factor` samples of that frame: at factor
        // 4, frame 2 covers samples 8..11.
        for (std::size_t i = 0; i < frames; ++i) {
            const StereoGain g = l.ramp.step();
            for (std::size_t j = i * factor; j < (i + 1) * factor; ++j) {
                left[j] *= g.left;
                right[j] *= g.right;
            }
        }
    }
    // Meters read the layer after its gain.
    meters_->peak(meter_word, peak_of(left));
    meters_->peak(meter_word + 1, peak_of(right));

    if (scope_->source() == LAYER_SCOPE[index])
        for (std::size_t j = 0; j < m; j += factor) scope_->write((left[j] + right[j]) * 0.5f);
}

void Engine::follow_layer2_switch() noexcept {
    Layer& l2 = layers_[1];
    if (setup_.layer2_on) {
        if (!layer2_was_on_) {
            // On starts silent: what was still fading out is dropped.
            if (layer2_fading_) {
                reset_layer2();
                l2.ramp.jump(l2.gains.of(l2.synth.params()));
            }
            l2.stage.reset();
        }
        layer2_was_on_ = true;
    } else {
        // Off fades the layer out over its gain ramp; it is reset once the ramp reaches 0.
        if (layer2_was_on_) layer2_fading_ = true;
        layer2_was_on_ = false;
        // Stopping the arpeggiator sends its pending events to layer 2.
        if (arp_busy(1)) l2.arp.stop([this](const arp::ArpEvent& e) { sink_event(1, e); });
    }
}

void Engine::reset_layer2() noexcept {
    Layer& l2 = layers_[1];
    l2.synth.reset();
    l2.arp.reset();
    l2.stage.reset();
    l2.hp = fresh_hp_;
    layer2_fading_ = false;
}

void Engine::process_block(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t total = left.size();
    assert(right.size() >= total);
    // Mismatched spans assert in debug builds and render nothing otherwise.
    if (right.size() < total) return;
    Layer& l1 = layers_[0];
    Layer& l2 = layers_[1];
    // Factors are fixed for the whole block; the stages are told of any change before rendering.
    const OsFactors f = os_factors();
    l1.stage.on_os_change(f.layer1);
    follow_layer2_switch();
    const bool layer2_on = setup_.layer2_on;
    if (layer2_on) l2.stage.on_os_change(f.layer2);
    // A layer that is fading out still renders until its ramp reaches zero.
    const bool render2 = layer2_on || layer2_fading_;

    const params::Params& globals = l1.synth.params();
    const bool limiter_on = globals[ParamId::LIMITER_ON] >= 0.5f;
    const float volume = globals[ParamId::MASTER_VOLUME];
    // Beats per frame: 120 bpm at 48000 Hz gives 2 / 48000 ≈ 4.17e-5.
    const double b = static_cast<double>(tempo_) / 60.0 / static_cast<double>(sample_rate_);
    // Comes after the switch and stage updates, so an empty block still applies them.
    if (total == 0) return;

    for (std::size_t s = 0; s < total;) {
        std::size_t n = std::min(total - s, SUB_BLOCK_FRAMES);
        if (arp_busy(0) || arp_busy(1)) {
            // Beat at the centre of the sub-block's first frame.
            const double u = beat_ + 0.5 * b;
            l1.arp.advance([this](const arp::ArpEvent& e) { sink_event(0, e); }, u);
            double t = l1.arp.next_event();
            if (layer2_on) {
                l2.arp.advance([this](const arp::ArpEvent& e) { sink_event(1, e); }, u);
                t = std::min(t, l2.arp.next_event());
            }
            // The sub-block is cut only when an event is pending.
            if (t < INFINITE_BEAT) n = sub_block_frames(total - s, u, t, b);
        }
        const std::span<float> out_l = left.subspan(s, n);
        const std::span<float> out_r = right.subspan(s, n);

        const StereoGain gains1 = l1.gains.of(l1.synth.params());
        const StereoGain gains2 = layer2_on ? l2.gains.of(l2.synth.params()) : StereoGain{0.0f, 0.0f};
        // Silence is read before rendering and passed to the decimation stage.
        const bool silent1 = l1.synth.is_silent();
        const bool silent2 = l2.synth.is_silent();

        render_layer(0, n, f.layer1, gains1, synth::Lfo2Link::off());
        l1.stage.decimate_block(std::span<const float>(l1.work_left.data(), n * f.layer1),
                                std::span<const float>(l1.work_right.data(), n * f.layer1), out_l, out_r, f.layer1,
                                silent1);
        l1.hp.set_cutoff(l1.synth.params()[ParamId::HPF_CUTOFF]);
        l1.hp.process(out_l, out_r);

        if (render2) {
            const synth::Lfo2Link lfo2 =
                setup_.lfo2_link ? synth::Lfo2Link::to(l1.synth.lfo2_phase()) : synth::Lfo2Link::off();
            render_layer(1, n, f.layer2, gains2, lfo2);
            // 32-frame buffers suffice because n never exceeds SUB_BLOCK_FRAMES.
            std::array<float, SUB_BLOCK_FRAMES> mix_l{};
            std::array<float, SUB_BLOCK_FRAMES> mix_r{};
            const std::span<float> l2_l(mix_l.data(), n);
            const std::span<float> l2_r(mix_r.data(), n);
            l2.stage.decimate_block(std::span<const float>(l2.work_left.data(), n * f.layer2),
                                    std::span<const float>(l2.work_right.data(), n * f.layer2), l2_l, l2_r, f.layer2,
                                    silent2);
            l2.hp.set_cutoff(l2.synth.params()[ParamId::HPF_CUTOFF]);
            l2.hp.process(l2_l, l2_r);
            for (std::size_t i = 0; i < n; ++i) {
                out_l[i] += l2_l[i];
                out_r[i] += l2_r[i];
            }
            const StereoGain g = l2.ramp.current;
            // The ramp snaps to its target, so a fade toward the zero gains2 ends at exactly 0 and
            // the reset fires.
            if (layer2_fading_ && g.left == 0.0f && g.right == 0.0f) reset_layer2();
        } else {
            // While layer 2 is not rendered, its ramp is kept settled on its gains and its filter
            // fresh.
            l2.ramp.jump(l2.gains.of(l2.synth.params()));
            l2.hp = fresh_hp_;
        }

        // Effect parameters are rebuilt each sub-block from layer 1's globals and the tempo.
        fx_.set_params(fx::FxParams::from_params(globals, tempo_));
        fx_.process_block(out_l, out_r);
        apply_volume(out_l, out_r, volume);
        limiter_.process_block(limiter_on, out_l, out_r);
        meters_->peak(output::meter_slot::OUTPUT_LEFT, peak_of(out_l));
        meters_->peak(output::meter_slot::OUTPUT_RIGHT, peak_of(out_r));

        // beat_ advances by exactly the frames rendered, keeping the arpeggiator's position in
        // step with the output.
        beat_ += static_cast<double>(n) * b;
        s += n;
    }
}

}  // namespace qel7d_engine::engine
