#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/fn_ref.h"
#include "qel7d/engine/params/params.h"

// A layer's arpeggiator. While it is on, the engine hands it the layer's key presses as held keys
// and advances it to the current beat before each control step; it then sends note-ons and
// note-offs into the layer's note sink. Steps lie on a grid of the chosen rate in beats: the host's
// beat grid while the host plays, else a grid starting at the first key press. Patterns run over
// the held keys (sorted by key, or in played order) across one to four octaves, with a gate in
// percent of the step, swing on every odd step, and a latch (hold).
//
// Audio thread only, owned by the engine. Fixed arrays of 32; no allocation; nothing throws.
namespace qel7d_engine::arp {

inline constexpr std::size_t HELD_CAPACITY = 32;
inline constexpr std::size_t FIELD_COUNT = 7;

enum class Field : std::uint8_t { On, Hold, Mode, Octaves, Rate, Gate, Swing };
enum class Mode : std::uint8_t { Up, Down, UpDown, Random, Played };
// Where a pattern's first step falls: on the host's grid (the host plays and gives its beat), or
// on the beat of the key that starts it.
enum class FirstStep : std::uint8_t { AtKey, OnHostGrid };

inline constexpr std::array<std::string_view, 5> MODE_NAMES{"Up", "Down", "Up/Down", "Random", "Played"};
inline constexpr std::array<std::string_view, 4> OCTAVE_NAMES{"1", "2", "3", "4"};
inline constexpr std::array<std::string_view, 6> RATE_NAMES{"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
// Step lengths in beats, single precision like the rest of the parameter path (so the triplets
// carry float error once widened).
inline constexpr std::array<float, 6> RATE_BEATS{1.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f};

// The seven settings of `Arp::set`, in field order.
inline constexpr std::array<params::ParamDesc, FIELD_COUNT> ARP_PARAMS = [] {
    using namespace params::detail;
    return std::array<params::ParamDesc, FIELD_COUNT>{
        toggle("arp_on", "Arp", 0.0f),
        toggle("arp_hold", "Arp Hold", 0.0f),
        choice("arp_mode", "Arp Mode", MODE_NAMES, 0.0f),
        choice("arp_octaves", "Arp Octaves", OCTAVE_NAMES, 0.0f),
        choice("arp_rate", "Arp Rate", RATE_NAMES, 3.0f),
        linear("arp_gate", "Arp Gate", 5.0f, 100.0f, 50.0f, "%"),
        linear("arp_swing", "Arp Swing", 0.0f, 50.0f, 0.0f, "%"),
    };
}();

// Plug-in ids 381 to 394: seven fields of layer 1, then seven of layer 2.
inline constexpr std::size_t FIRST_ARP_CLAP_ID = 381;
struct ArpRef {
    std::size_t layer = 0;  // 0 for layer 1
    std::size_t field = 0;  // 0 to 6
    friend constexpr bool operator==(const ArpRef&, const ArpRef&) = default;
};
std::optional<ArpRef> arp_ref(std::size_t clap_id) noexcept;

// What the arpeggiator sends to its layer's note sink.
struct ArpEvent {
    enum class Kind : std::uint8_t { On, Off };
    Kind kind = Kind::On;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    float velocity = 0.0f;  // On only

    static constexpr ArpEvent on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
        return {Kind::On, channel, key, velocity};
    }
    static constexpr ArpEvent off(std::uint8_t channel, std::uint8_t key) noexcept {
        return {Kind::Off, channel, key, 0.0f};
    }
    friend constexpr bool operator==(const ArpEvent&, const ArpEvent&) = default;
};

// The layer's note sink: On plays the note on the layer's voices, Off releases it. It must not
// call back into the arpeggiator.
using NoteSink = base::FnRef<void(const ArpEvent&)>;

class Arp {
public:
    Arp() noexcept = default;

    // One setting (field 0 to 6; others are ignored). The value is in plug-in units, clamped to the
    // field's range; a NaN value changes nothing. Switching off stops through `sink`; a new rate
    // while running moves the next step onto the new grid at `beat`.
    void set(std::size_t field, float value, NoteSink sink, double beat) noexcept;

    // Adds or re-presses a held key and starts the pattern when it is not running. On the host's
    // grid the first step waits for the grid point at or after `beat`; otherwise (stopped, or
    // playing with no beat known) step 0 starts at `beat`. A channel above 15 or a key above 127
    // is ignored.
    void key_down(std::uint8_t channel, std::uint8_t key, FirstStep first, float velocity, double beat) noexcept;
    // Marks the held entry of this channel and key up and, unless hold is on, drops the entries
    // that are up; false when no such entry is down.
    bool key_up(std::uint8_t channel, std::uint8_t key) noexcept;
    // Drops the entries that are up; with none left the pattern stops (an open gate still ends).
    void retain_down() noexcept;

    // Plays the gate ends due up to `target` (beats) and at most one step, the last one due; the
    // steps skipped on the way are lost, so however far the target jumps the work stays bounded.
    void advance(NoteSink sink, double target) noexcept;
    // Sends Off for a sounding note and closes its gate; clears the held keys, the running state
    // and the pattern position. Settings stay.
    void stop(NoteSink sink) noexcept;
    // Like stop without the Off: the engine resets the voices at the same time.
    void reset() noexcept;
    // The host started playing or jumped: the grid starts at beat 0, a running pattern continues at
    // the first grid step at or after `beat`, and a gate that would end more than one step after
    // `beat` ends at `beat`.
    void align_to_host(double beat) noexcept;

    // The earliest beat at which `advance` has something to do: the next step when running, the
    // open gate's end when earlier; +infinity when neither.
    double next_event() const noexcept;
    bool running() const noexcept { return running_; }
    bool gate_open() const noexcept { return gate_open_; }
    bool on() const noexcept { return on_; }
    bool hold() const noexcept { return hold_; }
    // True when an entry of this channel and key is held down.
    bool holds_down(std::uint8_t channel, std::uint8_t key) const noexcept;
    // f(channel, key) for each entry held down.
    template <class F>
    void for_each_down(F&& f) const noexcept {
        for (std::size_t i = 0; i < count_; ++i)
            if (held_[i].down) f(held_[i].channel, held_[i].key);
    }
    std::size_t held_count() const noexcept { return count_; }
    double step_length() const noexcept { return step_length_; }
    std::uint64_t next_step() const noexcept { return next_step_; }
    // Start of step m in beats: (m + swing when m is odd) * step length + origin.
    double step_start(std::uint64_t m) const noexcept;

private:
    struct Held {
        float velocity = 0.0f;
        std::uint8_t channel = 0;
        std::uint8_t key = 0;
        bool down = false;
    };

    void rebuild_order() noexcept;
    // The first step m >= floor((beat - origin) / length) - 1 that starts at or after beat.
    std::uint64_t first_step_at(double beat) const noexcept;
    // False when every attempt gave a note above 127 and nothing played.
    bool play_step(NoteSink sink, std::uint64_t p) noexcept;
    std::uint32_t next_random() noexcept;

    bool running_ = false;
    std::uint64_t next_step_ = 0;
    bool gate_open_ = false;
    double gate_end_ = 0.0;
    std::uint8_t sounding_channel_ = 0;
    std::uint8_t sounding_key_ = 0;
    std::array<Held, HELD_CAPACITY> held_{};
    std::size_t count_ = 0;
    std::array<std::uint8_t, HELD_CAPACITY> order_{};
    double step_length_ = 0.25;
    double gate_fraction_ = 0.5;
    double swing_ = 0.0;
    double origin_ = 0.0;
    std::uint64_t pattern_position_ = 0;
    std::int64_t last_random_ = -1;
    std::uint32_t random_state_ = 0x9E3779B9u;
    bool on_ = false;
    bool hold_ = false;
    Mode mode_ = Mode::Up;
    std::uint8_t octaves_ = 1;
};

}  // namespace qel7d_engine::arp
