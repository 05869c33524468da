#pragma once
#include <cstdint>

namespace ondrel_bridge::note {

// One note-input event as the engine sees it. Plain data, copied by value on the audio thread.
struct NoteEvent {
    enum class Tag : std::uint8_t { NoteOn = 0, NoteOff = 1, PitchBend = 2, Midi = 3 };

    Tag tag = Tag::NoteOn;
    std::uint8_t channel = 0;  // NoteOn, NoteOff, PitchBend: 0..15. Midi: the status byte.
    std::uint8_t key = 0;      // NoteOn, NoteOff: 0..127. Midi: data byte 1.
    std::uint8_t data2 = 0;    // Midi: data byte 2.
    float value = 0.0f;        // NoteOn, NoteOff: velocity 0..1. PitchBend: -1..1.

    static constexpr NoteEvent note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
        return {Tag::NoteOn, channel, key, 0, velocity};
    }
    static constexpr NoteEvent note_off(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
        return {Tag::NoteOff, channel, key, 0, velocity};
    }
    static constexpr NoteEvent pitch_bend(std::uint8_t channel, float value) noexcept {
        return {Tag::PitchBend, channel, 0, 0, value};
    }
    static constexpr NoteEvent midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
        return {Tag::Midi, status, data1, data2, 0.0f};
    }
    std::uint8_t status() const noexcept { return channel; }
    std::uint8_t data1() const noexcept { return key; }
};

}  // namespace ondrel_bridge::note
