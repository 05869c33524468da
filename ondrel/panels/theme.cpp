/*
 * Holds one Theme per thread in a function-local thread_local. `current` returns a copy of it.
 * `install` writes a new theme and returns a Restore holding the previous one, whose destructor
 * writes that one back. Nested installs therefore unwind in reverse order as their Restore objects
 * are destroyed. `draw_close` reads its colours from the current theme when it paints.
 */
#include "ondrel/panels/theme.h"

#include <algorithm>

#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::theme {

namespace {

Theme& slot() {
    thread_local Theme theme{};
    return theme;
}

}  // namespace

Theme current() { return slot(); }

Restore::~Restore() { slot() = saved_; }

Restore install(const Theme& theme) {
    // Copied before being overwritten, so the Restore can put it back.
    const Theme saved = slot();
    slot() = theme;
    return Restore(saved);
}

float close_arm(const ondrel_core::geom::Rect& rect) noexcept {
    return std::max(0.2f * std::min(rect.w, rect.h), 2.5f);
}

void draw_close(::raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& rect, bool hot,
                const ::raster::Transform& t) {
    const Theme theme = current();
    if (hot) dialog::fill_rounded(pixmap, rect, theme.hover, t);
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f, e = close_arm(rect);
    ::raster::PathBuilder b;
    b.move_to(cx - e, cy - e);
    b.line_to(cx + e, cy + e);
    b.move_to(cx + e, cy - e);
    b.line_to(cx - e, cy + e);
    const auto path = b.finish();
    // If building the path fails, no cross is drawn.
    if (!path) return;
    const ::raster::Stroke stroke{1.4f, 4.0f, ::raster::LineCap::Round, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid((hot ? theme.text : theme.muted).color()), stroke, t);
}

}  // namespace ondrel::theme
