#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/input/widget_state.h"
#include "ondrel-core/raster.h"
#include "platform/raster/path.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// The widgets that draw faceplate controls: the interface the compositor calls, the choice of
// widget for a control, and the stock vector widgets. A widget paints one control inside its
// logical rectangle through a transform (uniform scale plus shift) and leaves every pixel around its
// shapes untouched, so the artwork shows through. Editor thread only. Out-of-range or NaN values are
// clamped; rectangles with a zero, negative or NaN side draw nothing; nothing ever writes outside
// the pixmap (the rasteriser clips).
namespace ondrel_core::widget {

using ::raster::Color;
using geom::Rect;

class Widget {
public:
    virtual ~Widget() = default;
    // `rect` is logical; `t` maps logical pixels to the pixmap.
    virtual void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
                      const WidgetState& state) = 0;
    // Whether the widget draws its own dimmed look; otherwise the compositor dims it.
    virtual bool draws_dimmed() const { return false; }
};

using BoxedWidget = std::unique_ptr<Widget>;

// Skinned controls get a sprite widget by kind (knob, fader, selector, toggle/button/radio, tab);
// everything else gets default_widget of its kind.
BoxedWidget widget_for(const layout::Control& control, raster::SkinCache& skins);
BoxedWidget default_widget(layout::ControlKind::Tag kind);

// --- Drawing routines shared with the panels

// Rounded rectangle, clockwise from (x + r, y), quadratic corners. The radius is clamped to half of
// each side (half the width when NaN) and to 0 from below. None for a rectangle without positive,
// finite sides; callers then draw nothing.
std::optional<::raster::Path> rounded_rect(const Rect& rect, float radius);
// Fills rounded_rect(rect, min(min(w, h) × 0.3, 4)), anti-aliased, source-over.
void fill_rounded(::raster::PixmapMut& pixmap, Color colour, const Rect& rect, const ::raster::Transform& t);

// Finite origin and positive, finite sides: anything else draws nothing.
bool is_drawable(const Rect& rect) noexcept;

// Length of the transform's x axis: physical pixels per logical pixel.
float axis_scale(const ::raster::Transform& t) noexcept;

// --- Stock widgets

struct KnobColours {
    Color track, accent, body, body_hot, pointer;
};

class Knob final : public Widget {
public:
    explicit Knob(const KnobColours& c) noexcept : colours_(c) {}
    // Angles in degrees, 0 up, clockwise; about one segment per 3 physical pixels of arc, 2 to 512.
    static std::uint32_t arc_segments(float radius, float start, float end, float scale) noexcept;
    static std::optional<::raster::Path> arc(geom::Point centre, float radius, float start, float end, float scale);
    // −135° at value 0 to +135° at value 1 (value clamped).
    static float angle(float value) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    KnobColours colours_;
};

struct FaderColours {
    Color slot, accent, cap, cap_hot, grip;
};

// Cap height of a stock fader of this rectangle: min(0.6w, 0.25h), 0.25h when 0.6w is NaN.
float fader_cap(const Rect& rect) noexcept;

class Fader final : public Widget {
public:
    explicit Fader(const FaderColours& c) noexcept : colours_(c) {}
    // The slot, lit below the value.
    static void draw_slot(const FaderColours& c, ::raster::PixmapMut& pixmap, const Rect& rect,
                          const ::raster::Transform& t, float value);
    // The cap at the value, then its grip line.
    static void draw_cap(const FaderColours& c, ::raster::PixmapMut& pixmap, const Rect& rect,
                         const ::raster::Transform& t, const WidgetState& state);

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    FaderColours colours_;
};

class Selector final : public Widget {
public:
    Selector(const FaderColours& c, Color tick) noexcept : colours_(c), tick_(tick) {}
    // Number of tick marks per side: steps when ≥ 3, else 2.
    static std::uint32_t tick_count(std::uint16_t steps) noexcept;
    // The unlit slot and the tick marks, tick i at the cap centre of value i / (n − 1).
    static void draw_slot(const FaderColours& c, Color tick, ::raster::PixmapMut& pixmap, const Rect& rect,
                          const ::raster::Transform& t, std::uint16_t steps);

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    FaderColours colours_;
    Color tick_;
};

struct BatColours {
    Color base, lever, accent;
};

// Toggle: a lever up or down; a three-position toggle near its middle shows a centre dot.
class Bat final : public Widget {
public:
    explicit Bat(const BatColours& c) noexcept : colours_(c) {}
    static bool shows_dot(const WidgetState& state) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    BatColours colours_;
};

struct LampColours {
    Color off, hot, on;
};

// Button and radio item: a rounded lamp, on at values ≥ 0.5.
class Lamp final : public Widget {
public:
    explicit Lamp(const LampColours& c) noexcept : colours_(c) {}

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    LampColours colours_;
};

struct PushColours {
    Color hover, pressed;
    std::optional<Color> lit = std::nullopt;  // only for an action that opens a page or panel
};

// Action button: only a hover or press highlight; its face is artwork. Given a lit colour (an
// action that opens a page or panel) it also lights while that is shown (selected) or its value
// is on.
class Push final : public Widget {
public:
    explicit Push(const PushColours& c) noexcept : colours_(c) {}

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    PushColours colours_;
};

struct FieldColours {
    Color fill, fill_hot, outline, chevron;
};

// Drop-down and preset field: a box with a one-physical-pixel outline and a chevron; its owner
// draws the text.
class Field final : public Widget {
public:
    explicit Field(const FieldColours& c) noexcept : colours_(c) {}

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    FieldColours colours_;
};

struct TabColours {
    Color fill, fill_selected, outline, indicator_off, indicator_on;
};

class Tab final : public Widget {
public:
    explicit Tab(const TabColours& c) noexcept : colours_(c) {}

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    TabColours colours_;
};

// Canvas controls: drawn by an editor widget, if at all.
class Blank final : public Widget {
public:
    // --- Widget
    void draw(::raster::PixmapMut&, const Rect&, const ::raster::Transform&, const WidgetState&) override {}
};

// The stock colour sets of default_widget.
namespace colours {
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return Color::from_rgba8(r, g, b, a);
}
inline constexpr KnobColours KNOB{rgb(70, 70, 74), rgb(255, 154, 46), rgb(38, 38, 42), rgb(52, 52, 58),
                                  rgb(236, 236, 236)};
inline constexpr FaderColours FADER{rgb(70, 70, 74), rgb(255, 154, 46), rgb(58, 58, 64), rgb(74, 74, 82),
                                    rgb(236, 236, 236)};
inline constexpr Color TICK = rgb(150, 150, 158);
inline constexpr BatColours BAT{rgb(70, 70, 74), rgb(236, 236, 236), rgb(255, 154, 46)};
inline constexpr LampColours LAMP{rgb(70, 70, 76), rgb(88, 88, 96), rgb(255, 154, 46)};
inline constexpr FieldColours FIELD{rgb(24, 24, 27), rgb(36, 36, 40), rgb(220, 220, 220, 90), rgb(237, 237, 237)};
inline constexpr PushColours PUSH{rgb(255, 255, 255, 22), rgb(255, 255, 255, 48)};
inline constexpr PushColours PUSH_LIT{rgb(255, 255, 255, 22), rgb(255, 255, 255, 48), rgb(112, 169, 238, 96)};
inline constexpr TabColours TAB{rgb(24, 24, 27), rgb(58, 58, 64), rgb(220, 220, 220, 90), rgb(70, 70, 76),
                                rgb(255, 154, 46)};
}  // namespace colours

}  // namespace ondrel_core::widget
