/*
 * Adapts the framework's calls to the engine. Note events and raw MIDI are decoded into engine
 * calls. Transport updates restart synced LFO2 phases and forward tempo and beat. Plug-in ids are
 * split into ranges: engine parameters, route or setup fields, and arpeggiator fields. Output is
 * rendered in stereo straight into the host buffers, or for mono in pieces averaged down. The
 * engine is owned through a unique_ptr made only in create, so the other methods assume it exists.
 */
#include "qel7d/engine/engine/qel7d_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <variant>

#include "qel7d/engine/engine/param_map.h"
#include "qel7d/engine/params/params.h"

namespace qel7d_engine::bridge {

using ondrel_bridge::note::NoteEvent;
using params::ParamId;

namespace {

constexpr std::uint8_t STATUS_POLY_PRESSURE = 0xA0;
constexpr std::uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t STATUS_CHANNEL_PRESSURE = 0xD0;
constexpr std::uint8_t CC_MOD_WHEEL = 1;
constexpr std::uint8_t CC_SUSTAIN = 64;

}  // namespace

// isfinite rejects NaN and infinities before the range comparison.
bool sample_rate_supported(float sample_rate) noexcept {
    return std::isfinite(sample_rate) && sample_rate >= MIN_SAMPLE_RATE && sample_rate <= MAX_SAMPLE_RATE;
}

std::optional<Qel7dEngine> Qel7dEngine::create(float sample_rate) {
    // An unsupported rate returns before any engine is allocated.
    if (!sample_rate_supported(sample_rate)) return std::nullopt;
    return Qel7dEngine(std::make_unique<engine::Engine>(sample_rate));
}

// ---- Notes ----

static_assert(NoteEvent::ANY == voice::ANY);

void Qel7dEngine::note(const NoteEvent& e) noexcept {
    switch (e.tag) {
        case NoteEvent::Tag::NoteOn: engine_->note_on(e.channel, e.key, e.value); break;
        case NoteEvent::Tag::NoteOff: engine_->note_off(e.channel, e.key); break;
        case NoteEvent::Tag::Choke: engine_->choke(e.channel, e.key); break;
        case NoteEvent::Tag::PitchBend: engine_->set_pitch_bend(e.value); break;
        case NoteEvent::Tag::Midi: midi(e.status(), e.data1(), e.data2); break;
    }
}

void Qel7dEngine::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    // The low nibble of the status byte is the channel and the high nibble is the message kind.
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    switch (status & 0xF0) {
        // Channel pressure carries its single data byte in data1; 127 maps to 1.0.
        case STATUS_CHANNEL_PRESSURE: engine_->channel_pressure(channel, static_cast<float>(data1) / 127.0f); break;
        case STATUS_CONTROL_CHANGE:
            if (data1 == CC_SUSTAIN) {
                engine_->set_sustain(data2 >= 64);
            } else if (data1 == CC_MOD_WHEEL) {
                // Values 0 and 1 both snap to 0, so a wheel resting one step above zero reads as
                // off; 127 gives exactly 1.0.
                engine_->set_mod_wheel(data2 < 2 ? 0.0f : std::min(1.0f, static_cast<float>(data2) / 127.0f));
            }
            break;
        case STATUS_POLY_PRESSURE:
            // data1 is the key and data2 the pressure; the key range is checked by the engine.
            engine_->poly_pressure(channel, data1, std::min(1.0f, static_cast<float>(data2) / 127.0f));
            break;
        // Other statuses, including other controllers, are ignored.
        default: break;
    }
}

// ---- Transport and parameters ----

void Qel7dEngine::transport(const ondrel_bridge::engine::Transport& t) noexcept {
    // Only on the edge from stopped to playing, and only for layers whose LFO2 sync is on, the
    // LFO2 phase restarts at 0. was_playing_ holds the previous call's state for this edge.
    if (t.playing && !was_playing_) {
        for (std::size_t k = 0; k < engine::LAYER_COUNT; ++k) {
            synth::Synth& s = engine_->synth(k);
            if (s.params()[ParamId::LFO2_SYNC] >= 0.5f) s.set_lfo2_phase(0.0f);
        }
    }
    was_playing_ = t.playing;
    // Narrowing to float turns a tempo above the float range into infinity. That value is dropped
    // like zero, negative and NaN tempos, and the engine keeps its last tempo.
    const auto tempo = static_cast<float>(t.tempo);
    if (t.tempo > 0.0 && std::isfinite(tempo)) engine_->set_tempo(tempo);
    engine_->set_transport(t.playing, t.beats);
}

void Qel7dEngine::set_param(std::uint32_t id, float value) noexcept {
    // A non-finite value is dropped for every id range.
    if (!std::isfinite(value)) return;
    if (id < params::ENGINE_CLAP_ID_END) {
        // qel_value converts the shell's value, such as a label index, into engine units.
        engine_->set_param(id, params::qel_value(id, value));
    } else if (id < FIRST_ARP_ID) {
        // Ids between the engine range and the arpeggiators name either a route field or a setup
        // field; an id with neither changes nothing.
        const auto ref = params::patch_state_ref(id);
        if (!ref) return;
        if (const auto* route = std::get_if<params::RouteRef>(&*ref)) {
            // The route's layer picks the synth and its slot index the matrix slot written.
            apply_route_field(engine_->synth(route->layer).slots()[route->slot], route->field, value);
            return;
        }
        engine::LayerSetup& setup = engine_->setup();
        // Anything that is not a route is read as a setup field.
        switch (std::get<params::SetupRef>(*ref).field) {
            case params::SetupField::Layer2: setup.layer2_on = value >= 0.5f; break;
            case params::SetupField::Split: setup.split_on = value >= 0.5f; break;
            case params::SetupField::SplitPoint: setup.split_key = split_key_of(value); break;
            case params::SetupField::Lfo2Link: setup.lfo2_link = value >= 0.5f; break;
        }
    } else if (id < PARAM_ID_END) {
        // With seven fields per layer, id 390 gives k 9, so layer 1, field 2.
        const std::uint32_t k = id - FIRST_ARP_ID;
        engine_->set_arp(k / arp::FIELD_COUNT, k % arp::FIELD_COUNT, value);
    }
}

void Qel7dEngine::shown(std::uint16_t group, std::uint16_t page) noexcept {
    // Pages of other groups leave the scope source unchanged.
    if (group != 0) return;
    const output::ScopeSource source =
        page == 0 ? output::ScopeSource::Layer1 : (page == 1 ? output::ScopeSource::Layer2 : output::ScopeSource::None);
    engine_->scope().set_source(source);
}

// ---- Rendering and telemetry ----

void Qel7dEngine::process(const ondrel_bridge::engine::Outputs& out) noexcept {
    // With no usable first channel nothing is rendered and the tap is not told of any frames.
    if (out.count == 0 || out.channels[0] == nullptr) return;
    const std::size_t frames = out.frames;
    // The tap counts frames before rendering, on both the stereo and the mono path.
    tap_.rendered(frames);
    if (out.count >= 2 && out.channels[1] != nullptr) {
        engine_->process_block(std::span<float>(out.channels[0], frames), std::span<float>(out.channels[1], frames));
        return;
    }
    float* mono = out.channels[0];
    // Mono output renders in pieces of at most MONO_PIECE frames into zeroed stack buffers, then
    // averages left and right. For example, 150 frames run as 64, 64 and 22.
    for (std::size_t s = 0; s < frames; s += MONO_PIECE) {
        const std::size_t n = std::min(frames - s, MONO_PIECE);
        std::array<float, MONO_PIECE> left{};
        std::array<float, MONO_PIECE> right{};
        engine_->process_block(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
        for (std::size_t i = 0; i < n; ++i) mono[s + i] = (left[i] + right[i]) * 0.5f;
    }
}

void Qel7dEngine::meters(ondrel_bridge::engine::MeterSink sink) noexcept {
    output::MeterBus& bus = engine_->meters();
    // Pair k reads meter slots 2k and 2k+1, in that order, before handing both to the sink.
    for (std::uint32_t pair = 0; pair < 4; ++pair) {
        const float first = bus.take(2 * pair);
        const float second = bus.take(2 * pair + 1);
        sink(pair, first, second);
    }
}

void Qel7dEngine::values(ondrel_bridge::engine::ValueSink sink) noexcept {
    // The gain reduction slot is taken like the meter words, so the next read starts from a fresh
    // value.
    sink(0, engine_->meters().take(output::meter_slot::GAIN_REDUCTION));
}

// The tap moves whatever the scope bus holds into the sink, keeping its own rendered-frame count.
void Qel7dEngine::scope(ondrel_bridge::engine::ScopeSink sink) noexcept { tap_.drain(engine_->scope(), sink); }

}  // namespace qel7d_engine::bridge
