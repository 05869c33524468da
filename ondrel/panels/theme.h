#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ondrel-core/input/geom.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// The colours every panel, dialog, field and tooltip of the editor paints with. The editor state
// owns the theme in force; the editor view installs it as the thread's current theme for the length
// of one render, so drawing code reads colours from `current()` and takes no theme argument.
// Outside a render the current theme is the default one. Editor thread only.
namespace ondrel::theme {

// Straight RGBA, 8 bits per channel; the rasteriser gets each byte divided by 255.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    ::raster::Color color() const noexcept { return ::raster::Color::from_rgba8(r, g, b, a); }
    constexpr bool operator==(const Rgba&) const = default;
};

struct Theme {
    Rgba background{24, 24, 27, 255};
    Rgba outline{220, 220, 220, 90};
    Rgba text{237, 237, 237, 255};
    Rgba text_dim{237, 237, 237, 96};
    Rgba muted{180, 180, 186, 255};
    Rgba hover{255, 255, 255, 18};
    Rgba accent{226, 38, 46, 150};
    Rgba coral{255, 107, 96, 255};  // painted by no panel; the comparison that notices a new theme includes it
    Rgba scroll_track{255, 255, 255, 14};
    Rgba scroll_thumb{255, 255, 255, 70};

    constexpr bool operator==(const Theme&) const = default;
};

// A copy of the thread's current theme; the defaults until something installs another.
Theme current();

// Puts the saved theme back when dropped, so `with` restores on every way out, unwinding included.
class Restore {
public:
    explicit Restore(Theme saved) noexcept : saved_(saved) {}
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    ~Restore();

private:
    Theme saved_;
};

// Installs `theme` for the duration of `draw()`; nested calls restore in reverse order.
Restore install(const Theme& theme);
template <class F>
decltype(auto) with(const Theme& theme, F&& draw) {
    const Restore restore = install(theme);
    return std::forward<F>(draw)();
}

// The close button of panels: a cross of arm max(0.2·min(w, h), 2.5), 1.4 wide, in `text` when hot
// (over a `hover` fill) and `muted` when idle.
void draw_close(::raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& rect, bool hot,
                const ::raster::Transform& t);
// The arm of that cross, for callers that hit-test it.
float close_arm(const ondrel_core::geom::Rect& rect) noexcept;

}  // namespace ondrel::theme
