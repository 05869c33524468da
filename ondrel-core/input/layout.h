#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ondrel-core/input/embedded_pngs.h"
#include "ondrel-core/input/geom.h"

// The static faceplate description: controls, page groups and skins. Constant data with static
// lifetime; strings and lists are borrowed from it. Only the two grouping queries allocate.
namespace ondrel_core::layout {

using geom::Point;
using geom::Rect;

// A control's position in its layout; indexes bindings, widgets and widget states.
using ControlId = std::uint16_t;

struct ControlKind {
    enum class Tag : std::uint8_t {
        Knob,
        Fader,
        Selector,
        Toggle,
        Button,
        Dropdown,
        Preset,
        Action,
        Scope,
        Meter,
        Canvas,
        Radio,
        Tab
    };
    Tag tag = Tag::Knob;
    std::string_view group{};    // Radio: its radio group. Tab: the page group it shows.
    std::uint16_t position = 0;  // Radio: place in the group. Tab: the page it shows.

    static constexpr ControlKind of(Tag t) { return ControlKind{t, {}, 0}; }
    static constexpr ControlKind radio(std::string_view group, std::uint16_t position) {
        return ControlKind{Tag::Radio, group, position};
    }
    static constexpr ControlKind tab(std::string_view group, std::uint16_t page) {
        return ControlKind{Tag::Tab, group, page};
    }

    // "knob", "fader", ... "radio", "tab": the names used in binding messages.
    std::string_view name() const noexcept;
    constexpr bool operator==(const ControlKind&) const = default;
};

std::string_view kind_name(ControlKind::Tag tag) noexcept;

struct Skin {
    std::string_view name;
    std::span<const raster::EmbeddedPngs> frames{};
    float sweep = 0.0f;  // degrees
    float step = 0.0f;   // degrees
};

struct PageRef {
    std::uint16_t group = 0;
    std::uint16_t page = 0;
    constexpr bool operator==(const PageRef&) const = default;
};

struct Control {
    Rect rect;
    std::string_view key;
    const Skin* skin = nullptr;  // none: the stock vector widget of its kind
    ControlKind kind;
    ControlId id = 0;               // its position in the layout's control list
    std::optional<PageRef> page{};  // none: always shown
};

struct PageGroup {
    std::string_view name;
    std::span<const raster::EmbeddedPngs> pages{};
    Rect region;
};

// Which page each page group shows, in page-group order.
using ShownPages = std::span<const std::uint16_t>;

// Shown when it has no page, when its group's entry equals its page, or when its group lies
// beyond the list and its page is 0.
bool is_shown(const Control& control, ShownPages shown) noexcept;

struct Layout {
    std::span<const Control> controls{};
    std::span<const PageGroup> page_groups{};
    float width = 0.0f;
    float height = 0.0f;

    // First group with exactly this name (bytes compared); none when absent or beyond 16 bits.
    std::optional<std::uint16_t> page_group(std::string_view name) const noexcept;
    // Radio items of the group, stably sorted by position.
    std::vector<const Control*> radio_group(std::string_view group) const;
    // Tabs of the page group with this index, stably sorted by page; empty for an unknown index.
    std::vector<const Control*> tabs(std::uint16_t page_group) const;
    // The latest shown control under the point, never a scope or a meter.
    std::optional<ControlId> hit_test_shown(ShownPages shown, Point p) const noexcept;
};

}  // namespace ondrel_core::layout
