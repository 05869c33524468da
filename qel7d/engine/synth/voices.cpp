/*
 * This file hands out a fixed pool of VOICE_COUNT voices to notes as stacks of one or more unison
 * members, kept in parallel per-voice arrays. In poly mode a note takes free voices in index order
 * and then steals whole stacks, released ones before held ones and older before newer. In solo
 * mode a note always uses voices from 0 up and keeps a note stack of held keys so a release can
 * fall back to the newest remaining key. note_on_stack, note_off_stack and resize_solo_stack
 * return the voices that must start, with their unison phase. Three xorshift generators supply
 * stack positions, per-note random values and start phases. The age and stack-id counters keep
 * running across reset.
 */
#include "qel7d/engine/synth/voices.h"

#include <algorithm>
#include <cmath>

namespace qel7d_engine::voice {
namespace {

// Every note entry point returns empty or does nothing when the channel or key falls outside these
// bounds.
bool note_in_range(std::uint8_t channel, std::uint8_t key) noexcept {
    return channel < CHANNEL_COUNT && key < KEY_COUNT;
}

// NaN reads as 0 so a bad velocity can never reach the voice arrays.
float clamp_unit(float v) noexcept { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

// This is a 64-bit xorshift step with shifts 13, 7 and 17 that advances state in place.
float draw_unit(std::uint64_t& state) noexcept {
    std::uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
    // Read as signed and scaled by 2^-63, the state maps to [−1, 1].
    const float s = static_cast<float>(static_cast<std::int64_t>(x)) * 0x1p-63f;
    const float d = (s + 1.0f) * 0.5f;
    // For states near 2^63 − 1, float rounding makes s exactly 1.0 and d exactly 1.0. Subtracting
    // the floor turns that 1.0 into 0, so the result stays within [0, 1).
    return d - std::floor(d);
}

// ---- StackConfig ----

StackConfig StackConfig::from_params(const params::Params& p) noexcept {
    using params::ParamId;
    StackConfig c;
    // Every mode other than Poly counts as solo.
    c.solo = params::voice_mode(p) != params::VoiceMode::Poly;
    c.distribution = params::stack_distrib(p);
    // The width is capped at 5, so the size is a power of two from 1 to 32. For example, width 5
    // gives 1 << 5 = 32.
    c.stack_size = std::uint32_t{1} << std::min<std::size_t>(params::stack_width(p), 5);
    c.detune = p[ParamId::UNISON_DETUNE];
    c.phase = p[ParamId::STACK_PHASE];
    c.legato = p[ParamId::LEGATO] >= 0.5f;
    return c;
}

// A size of 0 reads as 1, and anything above VOICE_COUNT reads as VOICE_COUNT.
std::uint32_t StackConfig::voices() const noexcept { return std::clamp<std::uint32_t>(stack_size, 1, VOICE_COUNT); }

// ---- Voices ----

Positions Voices::fill_stack_pos(std::uint32_t n, Distribution distribution) noexcept {
    n = std::clamp<std::uint32_t>(n, 1, VOICE_COUNT);
    Positions pos{};
    for (std::uint32_t i = 0; i < n; ++i) {
        switch (distribution) {
            case Distribution::Lin:
            case Distribution::Geo: {
                // A single Lin or Geo voice stays centred at 0. Rnd still draws a value for it.
                if (n == 1) break;
                const float x = static_cast<float>(i) / static_cast<float>(n - 1) * 2.0f - 1.0f;
                // For n = 5 and i = 1, x is 1/4 × 2 − 1 = −0.5, and Geo takes the signed square
                // root, giving −0.7071. Entries at index n and above stay 0.
                pos[i] = distribution == Distribution::Lin ? x : std::copysign(std::sqrt(std::fabs(x)), x);
                break;
            }
            // Each Rnd member consumes one draw, so the position generator advances by n for every
            // note.
            case Distribution::Rnd: pos[i] = draw_unit(position_rng_) * 2.0f - 1.0f; break;
        }
    }
    return pos;
}

void Voices::assign(std::size_t v, std::uint8_t channel, std::uint8_t key, float velocity, float detune,
                    float position) noexcept {
    active_[v] = 1;
    gate_[v] = 1;
    key_[v] = key;
    channel_[v] = channel;
    velocity_[v] = velocity;
    // Outer members get the full ±detune and the centre gets none. For example, detune 10 at
    // position −1 gives −10.
    detune_[v] = detune * position;
    stack_pos_[v] = position;
}

// This sets the fields that mark a fresh start: pressure 0, a new note-random value, the next age
// and the stack id.
VoiceStart Voices::start_voice(std::size_t v, std::uint32_t n, float phase_amount, std::uint32_t stack_id) noexcept {
    pressure_[v] = 0.0f;
    note_random_[v] = draw_unit(note_random_rng_);
    age_[v] = start_counter_++;
    stack_id_[v] = stack_id;
    VoiceStart s;
    s.voice = static_cast<std::uint32_t>(v);
    // Only stacks of two or more draw a start phase, so single voices leave start_phase_rng_
    // untouched. A single voice returns the start as default-constructed.
    if (n >= 2) {
        s.kind = VoiceStart::UNISON;
        s.phase = draw_unit(start_phase_rng_) * phase_amount;
    }
    return s;
}

// This removes the first match of key and shifts the keys above it down, so the stack stays
// ordered oldest to newest. It reports whether the key was found and whether it was the newest.
Voices::Removed Voices::solo_remove(std::uint8_t key) noexcept {
    for (std::size_t i = 0; i < solo_count_; ++i) {
        if (solo_keys_[i] != key) continue;
        const bool last = i + 1 == solo_count_;
        std::copy(solo_keys_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  solo_keys_.begin() + static_cast<std::ptrdiff_t>(solo_count_),
                  solo_keys_.begin() + static_cast<std::ptrdiff_t>(i));
        --solo_count_;
        return {true, last};
    }
    return {};
}

// A note about to start: what every voice of its stack is set up with.
struct Voices::NewNote {
    std::uint8_t channel;
    std::uint8_t key;
    float velocity;  // 0 to 1
    float detune;
    float phase;  // 0 to 1
    // This is the member count already clamped by StackConfig::voices.
    std::uint32_t voices;
    Positions pos;
};

// The voices a poly note takes, in the order its stack positions go to them; `taken` marks them
// and the members of stolen stacks beyond what the note needs.
struct Voices::Claimed {
    PerVoice<std::uint8_t> taken{};
    // Entry i is the voice that receives stack position i.
    PerVoice<std::uint8_t> list{};
    std::uint32_t count = 0;
};

StartList Voices::note_on_stack(std::uint8_t channel, std::uint8_t key, const StackConfig& cfg,
                                float velocity) noexcept {
    // Out-of-range notes leave everything unchanged, including the mode.
    if (!note_in_range(channel, key)) return {};
    const std::uint32_t n = cfg.voices();
    // The mode switch runs before the note is set up, so switching to solo releases the poly
    // voices first.
    follow_mode(cfg.solo);
    const NewNote note{
        channel, key, clamp_unit(velocity), cfg.detune, clamp_unit(cfg.phase), n, fill_stack_pos(n, cfg.distribution)};
    // Unison members are scaled by 1/√n: 4 voices give 0.5 and 2 give about 0.707.
    stack_gain_ = n >= 2 ? 1.0f / std::sqrt(static_cast<float>(n)) : 1.0f;
    if (cfg.solo) return solo_note_on(note, cfg.legato);
    return poly_note_on(note);
}

void Voices::follow_mode(bool solo) noexcept {
    if (solo == mode_solo_) return;
    if (solo) {
        // Entering solo releases every held voice but leaves it active, so each one finishes its
        // release.
        gate_.fill(0);
    } else {
        solo_count_ = 0;
    }
    mode_solo_ = solo;
}

// A released voice (gate 0) beats a held one, then the smaller age wins. Inactive voices and
// voices already taken are skipped. VOICE_COUNT means nothing is left to steal.
std::size_t Voices::steal_victim(const PerVoice<std::uint8_t>& taken) const noexcept {
    std::size_t victim = VOICE_COUNT;
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (active_[i] == 0 || taken[i] != 0) continue;
        if (victim == VOICE_COUNT || gate_[i] < gate_[victim] ||
            (gate_[i] == gate_[victim] && age_[i] < age_[victim])) {
            victim = i;
        }
    }
    return victim;
}

Voices::Claimed Voices::claim_poly(std::uint32_t n) noexcept {
    Claimed c;
    // Free voices are taken first, lowest index first.
    for (std::size_t i = 0; i < VOICE_COUNT && c.count < n; ++i) {
        if (active_[i] == 0) {
            c.taken[i] = 1;
            c.list[c.count++] = static_cast<std::uint8_t>(i);
        }
    }
    while (c.count < n) {
        const std::size_t victim = steal_victim(c.taken);
        if (victim == VOICE_COUNT) break;  // cannot happen: n <= 32 voices exist
        const std::uint32_t stolen = stack_id_[victim];
        // The whole stack goes; members beyond what the note needs keep releasing.
        for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
            if (active_[i] == 0 || c.taken[i] != 0 || stack_id_[i] != stolen) continue;
            gate_[i] = 0;
            c.taken[i] = 1;
            if (c.count < n) c.list[c.count++] = static_cast<std::uint8_t>(i);
        }
    }
    return c;
}

StartList Voices::poly_note_on(const NewNote& note) noexcept {
    const Claimed claimed = claim_poly(note.voices);
    // Positions go by list order: the free voices first, then each stolen stack's members.
    const std::uint32_t id = stack_id_counter_++;
    StartList starts;
    for (std::uint32_t i = 0; i < claimed.count; ++i) {
        const std::size_t vi = claimed.list[i];
        assign(vi, note.channel, note.key, note.velocity, note.detune, note.pos[i]);
        starts.push(start_voice(vi, note.voices, note.phase, id));
    }
    return starts;
}

StartList Voices::solo_note_on(const NewNote& note, bool legato_wanted) noexcept {
    // Pressing a key that is already held moves it to the top instead of adding it twice.
    const Removed removed = solo_remove(note.key);
    // When the stack is full and the key is new, the oldest key at the bottom is dropped to make
    // room.
    if (!removed.found && solo_count_ == SOLO_STACK_CAPACITY) {
        std::copy(solo_keys_.begin() + 1, solo_keys_.end(), solo_keys_.begin());
        --solo_count_;
    }
    // This is checked before the push, so legato needs a different key to have been held already.
    const bool others_held = solo_count_ > 0;
    solo_keys_[solo_count_++] = note.key;

    // Legato also needs voice 0 to still be held, so a press after a full release restarts.
    const bool legato = legato_wanted && active_[0] != 0 && gate_[0] != 0 && others_held;
    const std::uint32_t id = legato ? stack_id_[0] : stack_id_counter_++;
    StartList starts;
    for (std::uint32_t i = 0; i < note.voices; ++i) {
        // Legato glides the sounding voices; one the stack did not have yet starts.
        const bool sounding = active_[i] != 0 && gate_[i] != 0;
        assign(i, note.channel, note.key, note.velocity, note.detune, note.pos[i]);
        // In legato, sounding voices only take the new key and are not restarted. Members the
        // stack lacked so far, for example after it widened, still start.
        if (!legato || !sounding) starts.push(start_voice(i, note.voices, note.phase, id));
    }
    // Voices beyond the new width are released, so a narrower stack does not leave old members
    // held.
    for (std::size_t i = note.voices; i < VOICE_COUNT; ++i) gate_[i] = 0;
    return starts;
}

StartList Voices::note_off_stack(std::uint8_t channel, std::uint8_t key, const StackConfig& cfg) noexcept {
    StartList starts;
    if (!note_in_range(channel, key)) return starts;
    const std::uint32_t n = cfg.voices();

    if (cfg.solo) {
        const Removed removed = solo_remove(key);
        if (removed.found) {
            // Releasing a key that is not the newest only forgets it, and the sounding key stays.
            if (!removed.was_last) return starts;
            if (solo_count_ == 0) {
                // The whole stack, whatever the width was when it started.
                gate_.fill(0);
                return starts;
            }
            // The stack falls back to the newest key still held, using the releasing note's
            // channel.
            const std::uint8_t back = solo_keys_[solo_count_ - 1];
            // Without legato, the fallback gets a new stack id and every member restarts with
            // fresh age and zero pressure.
            const std::uint32_t id = cfg.legato ? stack_id_[0] : stack_id_counter_++;
            const Positions pos = fill_stack_pos(n, cfg.distribution);
            const float a = clamp_unit(cfg.phase);
            for (std::uint32_t i = 0; i < n; ++i) {
                // Each voice keeps its own previous velocity.
                assign(i, channel, back, clamp_unit(velocity_[i]), cfg.detune, pos[i]);
                if (cfg.legato) {
                    stack_id_[i] = id;
                } else {
                    starts.push(start_voice(i, n, a, id));
                }
            }
            return starts;
        }
    }

    // This runs for a poly release and also for a solo release of a key the note stack does not
    // hold. Matching voices are only gated off and stay active for their release.
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (active_[i] != 0 && gate_[i] != 0 && channel_[i] == channel && key_[i] == key) gate_[i] = 0;
    }
    return starts;
}

std::uint32_t Voices::choke(std::uint8_t channel, std::uint8_t key) noexcept {
    std::uint32_t ended = 0;
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (active_[i] == 0 || !matches(channel, channel_[i]) || !matches(key, key_[i])) continue;
        gate_[i] = 0;
        // Bit i of the result is set for each voice gated off here.
        ended |= std::uint32_t{1} << i;
    }
    return ended;
}

StartList Voices::resize_solo_stack(const StackConfig& cfg) noexcept {
    StartList starts;
    // This does nothing unless both the current mode and the config are solo.
    if (!mode_solo_ || !cfg.solo) return starts;
    const std::uint32_t n = cfg.voices();
    for (std::size_t i = n; i < VOICE_COUNT; ++i) gate_[i] = 0;
    // New members start only in legato while a key is held and voice 0 is still sounding.
    // Otherwise the resize only releases.
    if (!cfg.legato || solo_count_ == 0 || active_[0] == 0 || gate_[0] == 0) return starts;
    const Positions pos = fill_stack_pos(n, cfg.distribution);
    const float a = clamp_unit(cfg.phase);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (active_[i] != 0 && gate_[i] != 0) continue;
        // New members copy voice 0's channel, key and velocity and join its stack id.
        assign(i, channel_[0], key_[0], velocity_[0], cfg.detune, pos[i]);
        starts.push(start_voice(i, n, a, stack_id_[0]));
    }
    // The gain is updated only when members were added.
    if (!starts.empty()) stack_gain_ = 1.0f / std::sqrt(static_cast<float>(n));
    return starts;
}

void Voices::poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept {
    // Non-finite values are ignored, so a NaN keeps the previous pressure. The target voice only
    // needs to be active, not held.
    if (!note_in_range(channel, key) || !std::isfinite(value)) return;
    const float p = std::clamp(value, 0.0f, 1.0f);
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (active_[i] != 0 && channel_[i] == channel && key_[i] == key) pressure_[i] = p;
    }
}

void Voices::channel_pressure(std::uint8_t channel, float value) noexcept {
    if (channel >= CHANNEL_COUNT || !std::isfinite(value)) return;
    const float p = std::clamp(value, 0.0f, 1.0f);
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (active_[i] != 0 && channel_[i] == channel) pressure_[i] = p;
    }
}

// This clears sound and note-stack state. Keys, channels, velocities, ages, stack ids, generators
// and counters are left as they are, so ages continue after a reset.
void Voices::reset() noexcept {
    active_.fill(0);
    gate_.fill(0);
    pressure_.fill(0.0f);
    detune_.fill(0.0f);
    stack_pos_.fill(0.0f);
    solo_count_ = 0;
    stack_gain_ = 1.0f;
}

bool Voices::any_active() const noexcept {
    return std::any_of(active_.begin(), active_.end(), [](std::uint8_t a) { return a != 0; });
}

}  // namespace qel7d_engine::voice
