#pragma once
#include <optional>
#include <string_view>

#include "ondrel-core/input/geom.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// The drawing routines the panel kit shares: rounded fills and outlines of corner radius 3, one-line
// labels at size 11 centred on their rectangle, dialog buttons, and the placement of a dialog over a
// frame. Everything is in logical coordinates under the caller's transform (uniform scale plus a
// translation); colours not passed in come from the thread's current theme. A degenerate rectangle
// draws nothing. Editor thread only.
namespace ondrel::dialog {

using ondrel_core::geom::Rect;
using theme::Rgba;

inline constexpr float CORNER = 3.0f;
inline constexpr float TEXT_SIZE = 11.0f;

void fill_rounded(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t);
// A rounded outline whose whole line of width `width` stays inside rect.
void outline_in(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t, float width);
// One physical pixel (1 / sx) in the theme's outline colour.
void outline(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t);
// Where a w × h dialog goes over `over` in a frame of W × H: centred, kept 2 px inside the frame
// (a dialog wider than the frame sits at x = 2), whole pixels.
Rect centred_over(float width, float height, float frame_width, float frame_height, const Rect& over) noexcept;
// A rectangle inset by 3 on every side when both sides exceed 6: what a rounded dialog covers,
// its anti-aliased corners left out.
std::optional<Rect> inset_opaque(const Rect& rect) noexcept;
// An ellipsis mark of three dots centred at (x, y).
void dots(::raster::PixmapMut& pixmap, Rgba colour, const ::raster::Transform& t, float x, float y);
// One line at size 11 from x, vertically centred on rect and clipped to it (never shortened).
void label(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text, const Rect& rect,
           float x, Rgba colour, const ::raster::Transform& t);
// A dialog button: accent fill when primary, hover fill over it when hot, outline, centred label.
void button(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text, const Rect& rect,
            bool hot, bool primary, const ::raster::Transform& t);

}  // namespace ondrel::dialog
