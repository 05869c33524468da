#pragma once
#include <cstdint>
#include <optional>

namespace ondrel_bridge::note {

// One note-input event as the engine sees it. Plain data, copied by value on the audio thread.
struct NoteEvent {
    // A choke ends the matching notes at once instead of releasing them.
    enum class Tag : std::uint8_t { NoteOn = 0, NoteOff = 1, PitchBend = 2, Midi = 3, Choke = 4 };
    // NoteOff and Choke: this channel or key matches every channel or key ("all notes off").
    static constexpr std::uint8_t ANY = 0xFF;

    Tag tag = Tag::NoteOn;
    std::uint8_t channel = 0;  // NoteOn, PitchBend: 0..15; NoteOff, Choke: 0..15 or ANY. Midi: the status byte.
    std::uint8_t key = 0;      // NoteOn: 0..127; NoteOff, Choke: 0..127 or ANY. Midi: data byte 1.
    std::uint8_t data2 = 0;    // Midi: data byte 2.
    float value = 0.0f;        // NoteOn, NoteOff: velocity 0..1. PitchBend: -1..1.

    static constexpr NoteEvent note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
        return {Tag::NoteOn, channel, key, 0, velocity};
    }
    static constexpr NoteEvent note_off(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
        return {Tag::NoteOff, channel, key, 0, velocity};
    }
    static constexpr NoteEvent choke(std::uint8_t channel, std::uint8_t key) noexcept {
        return {Tag::Choke, channel, key, 0, 0.0f};
    }
    static constexpr NoteEvent pitch_bend(std::uint8_t channel, float value) noexcept {
        return {Tag::PitchBend, channel, 0, 0, value};
    }
    static constexpr NoteEvent midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
        return {Tag::Midi, status, data1, data2, 0.0f};
    }
    // A three-byte MIDI message: note off/on (a note-on at velocity 0 is a note off), pitch bend
    // (14 bits onto -1..1, centre 8192 exactly 0), anything else passed on raw. None below 0x80.
    static constexpr std::optional<NoteEvent> from_midi(std::uint8_t status, std::uint8_t data1,
                                                        std::uint8_t data2) noexcept {
        if (status < 0x80) return std::nullopt;
        const auto ch = static_cast<std::uint8_t>(status & 15);
        const auto key = static_cast<std::uint8_t>(data1 & 127);
        const float velocity = static_cast<float>(data2 & 127) / 127.0f;
        switch (status & 0xF0) {
            case 0x80: return note_off(ch, key, velocity);
            case 0x90: return (data2 & 127) == 0 ? note_off(ch, key, 0.0f) : note_on(ch, key, velocity);
            case 0xE0: {
                const int v = (data2 & 127) * 128 + (data1 & 127);
                const float bend =
                    v >= 8192 ? static_cast<float>(v - 8192) / 8191.0f : static_cast<float>(v - 8192) / 8192.0f;
                return pitch_bend(ch, bend);
            }
            default: return midi(status, data1, data2);
        }
    }

    std::uint8_t status() const noexcept { return channel; }
    std::uint8_t data1() const noexcept { return key; }
};

}  // namespace ondrel_bridge::note
