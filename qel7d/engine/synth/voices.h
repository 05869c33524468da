#pragma once
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "qel7d/engine/params/params.h"

// A layer's voice allocator: the state of its 32 voices as parallel arrays (one element per
// voice), which the render banks read eight at a time and the allocator writes when notes start
// and end. A note takes a unison stack of 1 to 32 voices; poly mode takes free voices first and
// then steals whole stacks (released before held, then the oldest); solo mode always uses the
// first voices, remembers held keys for fallback and can glide legato without restarting.
//
// Audio thread only, owned by the layer. Fixed arrays, no allocation, nothing throws. A channel
// above 15 or a key above 127 is ignored wherever it comes in.
namespace qel7d_engine::voice {

inline constexpr std::size_t VOICE_COUNT = 32;
inline constexpr std::size_t SOLO_STACK_CAPACITY = 32;
inline constexpr std::uint8_t CHANNEL_COUNT = 16;
inline constexpr std::uint8_t KEY_COUNT = 128;
// A channel or key that matches every channel or key (note-off and choke only).
inline constexpr std::uint8_t ANY = 0xFF;

// `want` is ANY or equal to `have`.
constexpr bool matches(std::uint8_t want, std::uint8_t have) noexcept { return want == ANY || want == have; }

// Fixed seeds of the three generators, the same in both layers.
inline constexpr std::uint64_t NOTE_RANDOM_SEED = 0x1B5EED0199;
inline constexpr std::uint64_t START_PHASE_SEED = 0x1B5EED0242;
inline constexpr std::uint64_t POSITION_SEED = 0x1B5EED0284;

using Distribution = params::StackDistrib;

// How one note is stacked, built from the layer's parameters whenever a note starts or ends.
struct StackConfig {
    bool solo = false;
    Distribution distribution = Distribution::Lin;
    std::uint32_t stack_size = 1;  // 0 counts as 1, above 32 as 32
    float detune = 0.0f;           // cents at the stack's edges
    float phase = 0.0f;            // spread of the unison start phases, 0 to 1
    bool legato = false;

    // voice_mode, stack_distrib, 2^stack_width (1 to 32), unison_detune, stack_phase, legato.
    static StackConfig from_params(const params::Params& p) noexcept;
    // The stack size clamped to 1 to 32.
    std::uint32_t voices() const noexcept;
};

// One voice start for the render banks.
struct VoiceStart {
    static constexpr std::uint32_t SINGLE = 0;  // the bank chooses the oscillator start phase
    static constexpr std::uint32_t UNISON = 1;  // the oscillators start at `phase`

    std::uint32_t kind = SINGLE;
    float phase = 0.0f;
    std::uint32_t voice = 0;  // 0 to 31

    friend constexpr bool operator==(const VoiceStart&, const VoiceStart&) = default;
};

// Up to 32 starts, returned by value.
class StartList {
public:
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const VoiceStart& operator[](std::size_t i) const noexcept {
        assert(i < count_);
        return starts_[i];
    }
    const VoiceStart* begin() const noexcept { return starts_.data(); }
    const VoiceStart* end() const noexcept { return starts_.data() + count_; }

    void push(const VoiceStart& s) noexcept {
        assert(count_ < VOICE_COUNT);
        if (count_ < VOICE_COUNT) starts_[count_++] = s;
    }

private:
    std::array<VoiceStart, VOICE_COUNT> starts_{};
    std::size_t count_ = 0;
};

using Positions = std::array<float, VOICE_COUNT>;

class Voices {
public:
    template <class T>
    using PerVoice = std::array<T, VOICE_COUNT>;

    Voices() noexcept = default;

    // Allocates the note's stack and sets its voices up; the starts for the render banks.
    StartList note_on_stack(std::uint8_t channel, std::uint8_t key, const StackConfig& cfg, float velocity) noexcept;
    // Releases the note; in solo mode the most recent remaining held key may start again.
    StartList note_off_stack(std::uint8_t channel, std::uint8_t key, const StackConfig& cfg) noexcept;
    // The stack width changed to cfg's while in solo mode: the voices past it are released, and in
    // legato with a key held the voices the stack lacks start at the sounding key (their starts).
    StartList resize_solo_stack(const StackConfig& cfg) noexcept;
    // Closes the gates of the active voices of this channel and key (either may be ANY) and returns
    // them as bits (voice v is bit v); the layer ends them at once.
    std::uint32_t choke(std::uint8_t channel, std::uint8_t key) noexcept;
    // Positions -1 to 1 of stack members 0 to n - 1 (n clamped to 1 to 32), the rest 0. Rnd draws
    // from the position generator for every member, also for a single voice.
    Positions fill_stack_pos(std::uint32_t n, Distribution distribution) noexcept;

    // Pressure 0 to 1 (clamped; a non-finite value is ignored) of the matching active voices; both
    // kinds share one value per voice, the last write wins.
    void poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept;
    void channel_pressure(std::uint8_t channel, float value) noexcept;

    // Clears active, gate, pressure, detune and stack positions, empties the solo note stack and
    // sets the stack gain to 1; keys, channels, ages, stack ids, counters and generators stay.
    void reset() noexcept;

    bool any_active() const noexcept;

    // ---- The arrays the render banks read (voice v is lane v % 8 of bank v / 8) ----
    const PerVoice<std::uint8_t>& key() const noexcept { return key_; }
    const PerVoice<std::uint8_t>& gate() const noexcept { return gate_; }
    const PerVoice<float>& velocity() const noexcept { return velocity_; }
    const PerVoice<float>& pressure() const noexcept { return pressure_; }
    const PerVoice<float>& note_random() const noexcept { return note_random_; }
    const PerVoice<float>& detune() const noexcept { return detune_; }
    const PerVoice<float>& stack_pos() const noexcept { return stack_pos_; }
    const PerVoice<std::uint8_t>& active() const noexcept { return active_; }
    // The banks clear a voice's flag when its release has finished; that frees it.
    PerVoice<std::uint8_t>& active_mut() noexcept { return active_; }
    // 1/sqrt(stack size) of the most recent note start, 1 for a single voice.
    float stack_gain() const noexcept { return stack_gain_; }

    // ---- Inspection ----
    const PerVoice<std::uint8_t>& channel() const noexcept { return channel_; }
    const PerVoice<std::uint64_t>& age() const noexcept { return age_; }
    const PerVoice<std::uint32_t>& stack_id() const noexcept { return stack_id_; }
    bool solo_mode() const noexcept { return mode_solo_; }
    std::size_t solo_held_count() const noexcept { return solo_count_; }
    std::uint8_t solo_held(std::size_t i) const noexcept { return i < solo_count_ ? solo_keys_[i] : 0; }

private:
    // Sets voice v up for a fresh start of the note and returns its start.
    VoiceStart start_voice(std::size_t v, std::uint32_t n, float phase_amount, std::uint32_t stack_id) noexcept;
    void assign(std::size_t v, std::uint8_t channel, std::uint8_t key, float velocity, float detune,
                float position) noexcept;
    // Removes the key from the solo note stack; whether it was there and whether it was last.
    struct Removed {
        bool found = false;
        bool was_last = false;
    };
    Removed solo_remove(std::uint8_t key) noexcept;
    // Switching between poly and solo: to solo releases every voice, to poly forgets the held keys.
    void follow_mode(bool solo) noexcept;
    struct NewNote;
    struct Claimed;
    StartList poly_note_on(const NewNote& note) noexcept;
    StartList solo_note_on(const NewNote& note, bool legato) noexcept;
    // Free voices first, then whole stacks stolen until the note has its voices.
    Claimed claim_poly(std::uint32_t n) noexcept;
    // The stack member to steal next among the active voices not taken: released before held,
    // then the oldest; VOICE_COUNT when none is left.
    std::size_t steal_victim(const PerVoice<std::uint8_t>& taken) const noexcept;

    bool mode_solo_ = false;
    PerVoice<std::uint8_t> active_{};
    PerVoice<std::uint8_t> gate_{};
    PerVoice<std::uint8_t> key_{};
    PerVoice<std::uint8_t> channel_{};
    PerVoice<std::uint64_t> age_{};
    PerVoice<std::uint32_t> stack_id_{};
    PerVoice<float> pressure_{};
    PerVoice<float> note_random_{};
    PerVoice<float> velocity_{};
    PerVoice<float> detune_{};
    PerVoice<float> stack_pos_{};
    std::array<std::uint8_t, SOLO_STACK_CAPACITY> solo_keys_{};  // most recent last
    std::size_t solo_count_ = 0;
    std::uint64_t start_counter_ = 0;
    std::uint64_t note_random_rng_ = NOTE_RANDOM_SEED;
    std::uint64_t start_phase_rng_ = START_PHASE_SEED;
    std::uint64_t position_rng_ = POSITION_SEED;
    float stack_gain_ = 1.0f;
    std::uint32_t stack_id_counter_ = 0;
};

// One xorshift64 step and a draw in [0, 1) from the new state: frac((s * 2^-63 + 1) / 2) with s
// the state as a signed number (single precision; the fraction folds a rounded 1 back to 0).
float draw_unit(std::uint64_t& state) noexcept;

}  // namespace qel7d_engine::voice
