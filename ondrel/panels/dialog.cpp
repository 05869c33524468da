/*
 * Holds the shared drawing helpers of the panel kit. Fills and outlines trace a rounded path and
 * do nothing when rounded_rect gives none. Outlines are stroked inside their rectangle, and widths
 * are derived from the transform's scale so lines stay one device pixel thick. Text is centred
 * vertically on its rectangle and clipped to it. centred_over places a dialog over a region
 * without leaving the frame.
 */
#include "ondrel/panels/dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ondrel-core/widget.h"
#include "platform/raster/path.h"

namespace ondrel::dialog {

using ondrel_core::widget::rounded_rect;

void fill_rounded(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t) {
    if (const auto path = rounded_rect(rect, CORNER))
        pixmap.fill_path(*path, ::raster::Paint::solid(colour.color()), ::raster::FillRule::Winding, t);
}

// Insetting by half the width puts the stroke's centre line there, so its whole width lies inside
// rect; width 1 on (0, 0, 100, 20) strokes the path (0.5, 0.5, 99, 19). The miter limit is 4.
void outline_in(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t, float width) {
    const Rect inner{rect.x + width / 2.0f, rect.y + width / 2.0f, rect.w - width, rect.h - width};
    const auto path = rounded_rect(inner, CORNER);
    if (!path) return;
    const ::raster::Stroke stroke{width, 4.0f, ::raster::LineCap::Butt, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid(colour.color()), stroke, t);
}

// A width of 1 / t.sx is one device pixel: at sx 2 it is 0.5 logical units.
void outline(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t) {
    outline_in(pixmap, rect, theme::current().outline, t, 1.0f / t.sx);
}

// A dialog 300 wide in a frame 200 wide gets max_x = max(200 − 2 − 300, 2) = 2, so x = 2 however
// it is centred. Both coordinates are rounded to whole units.
Rect centred_over(float width, float height, float frame_width, float frame_height, const Rect& over) noexcept {
    const float max_x = std::max(frame_width - 2.0f - width, 2.0f);
    const float max_y = std::max(frame_height - 2.0f - height, 2.0f);
    // max before min, so an oversized dialog still sits at 2.
    const float x = std::max(std::min(over.x + over.w / 2.0f - width / 2.0f, max_x), 2.0f);
    const float y = std::max(std::min(over.y + over.h / 2.0f - height / 2.0f, max_y), 2.0f);
    return {std::round(x), std::round(y), width, height};
}

// The comparison is written negated so that NaN sizes also give none.
std::optional<Rect> inset_opaque(const Rect& r) noexcept {
    if (!(r.w > 6.0f && r.h > 6.0f)) return std::nullopt;
    return Rect{r.x + 3.0f, r.y + 3.0f, r.w - 6.0f, r.h - 6.0f};
}

void dots(::raster::PixmapMut& pixmap, Rgba colour, const ::raster::Transform& t, float x, float y) {
    ::raster::PathBuilder b;
    for (const float dx : {-4.0f, 0.0f, 4.0f}) b.push_circle(x + dx, y, 1.2f);
    if (const auto path = b.finish())
        pixmap.fill_path(*path, ::raster::Paint::solid(colour.color()), ::raster::FillRule::Winding, t);
}

// The baseline sits half of ascent plus descent off the rectangle's middle, and rect is passed on
// as the clip.
void label(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text, const Rect& rect,
           float x, Rgba colour, const ::raster::Transform& t) {
    const auto [ascent, descent] = lettering.line_metrics(TEXT_SIZE);
    const float baseline = rect.y + rect.h * 0.5f + (ascent + descent) * 0.5f;
    lettering.draw(pixmap, text, colour.color(), TEXT_SIZE, t, x, baseline, rect);
}

// Fills are layered: accent first, then hover over it, so a hot primary button shows both. The
// label is centred using its width measured at the transform's scale.
void button(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text, const Rect& rect,
            bool hot, bool primary, const ::raster::Transform& t) {
    const theme::Theme theme = theme::current();
    if (primary) fill_rounded(pixmap, rect, theme.accent, t);
    if (hot) fill_rounded(pixmap, rect, theme.hover, t);
    outline_in(pixmap, rect, theme.outline, t, 1.0f / t.sx);
    const float w = lettering.width(text, TEXT_SIZE, t.sx);
    label(lettering, pixmap, text, rect, rect.x + rect.w / 2.0f - w / 2.0f, theme.text, t);
}

}  // namespace ondrel::dialog
