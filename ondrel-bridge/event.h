#pragma once
#include <cstdint>
#include <string>

// The record of the editor-to-audio ring: plain data, 12 bytes, copied by value.
namespace ondrel_bridge::event {

// A parameter's position in the product's parameter table.
struct ParamIndex {
    std::uint32_t value = 0;
    friend constexpr bool operator==(ParamIndex, ParamIndex) = default;
    friend constexpr auto operator<=>(ParamIndex, ParamIndex) = default;
};

// "ParamIndex(7)".
inline std::string debug_text(ParamIndex i) { return "ParamIndex(" + std::to_string(i.value) + ")"; }

enum class EventKind : std::uint16_t { Value = 0, GestureBegin = 1, GestureEnd = 2, Shown = 3, Marker = 4 };

// Value: `index` and `value` (plain units). GestureBegin, GestureEnd: `index`. Shown: `group` and
// the page in the low 16 bits of `index`. Marker: nothing (sent before a preset is applied; the
// audio side ignores it). Fields not used by a kind are 0.
struct EngineEvent {
    EventKind kind = EventKind::Marker;
    std::uint16_t group = 0;
    std::uint32_t index = 0;
    float value = 0.0f;

    static constexpr EngineEvent param_value(ParamIndex i, float v) noexcept {
        return {EventKind::Value, 0, i.value, v};
    }
    static constexpr EngineEvent gesture_begin(ParamIndex i) noexcept {
        return {EventKind::GestureBegin, 0, i.value, 0.0f};
    }
    static constexpr EngineEvent gesture_end(ParamIndex i) noexcept {
        return {EventKind::GestureEnd, 0, i.value, 0.0f};
    }
    static constexpr EngineEvent shown(std::uint16_t group, std::uint16_t page) noexcept {
        return {EventKind::Shown, group, page, 0.0f};
    }
    static constexpr EngineEvent marker() noexcept { return {}; }

    constexpr ParamIndex param() const noexcept { return {index}; }
    constexpr std::uint16_t page() const noexcept { return static_cast<std::uint16_t>(index); }
    // True for the kinds that name a parameter.
    constexpr bool has_param() const noexcept {
        return kind == EventKind::Value || kind == EventKind::GestureBegin || kind == EventKind::GestureEnd;
    }
};
static_assert(sizeof(EngineEvent) == 12, "the ring holds 12-byte records");

}  // namespace ondrel_bridge::event
