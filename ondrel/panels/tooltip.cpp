/*
 * Lettering pairs a font face with a shared glyph cache. Each of its measuring and drawing calls
 * borrows that cache mutably and stops the program if another borrow is live. Tip works out its
 * box and text origin once, from the measured text and the frame size, when it is constructed;
 * `draw` only paints the precomputed box and text in the current theme's colours.
 */
#include "ondrel/panels/tooltip.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/theme.h"
#include "platform/raster/path.h"

namespace ondrel::tooltip {

// Every call wraps the handles from ondrel_text::shared_default, which is how two Letterings come
// to report a shared cache.
Lettering Lettering::shared() {
    auto s = ondrel_text::shared_default();
    return Lettering(std::move(s.face), std::move(s.text));
}

std::pair<float, float> Lettering::line_metrics(float size) const { return face().line_metrics(size); }

float Lettering::width(std::string_view text, float size, float scale) const {
    // A failed mutable borrow means the cache is already in use, for example by a caller higher
    // up, and base::stop ends the program with the ALREADY_BORROWED message.
    auto cache = text_.try_borrow_mut();
    if (!cache) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "glyph cache"));
    return (*cache)->width(face(), text, size, scale);
}

void Lettering::prefix_widths(std::string_view text, float size, float scale, std::vector<float>& out) const {
    auto cache = text_.try_borrow_mut();
    if (!cache) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "glyph cache"));
    (*cache)->prefix_widths(face(), text, size, scale, out);
}

float Lettering::draw(::raster::PixmapMut& pixmap, std::string_view text, ::raster::Color colour, float size,
                      const ::raster::Transform& t, float x, float y, std::optional<Rect> clip) const {
    auto cache = text_.try_borrow_mut();
    if (!cache) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "glyph cache"));
    std::optional<ondrel_text::ClipRect> c;
    // Converts the optional clip into the text library's own rectangle type; with no clip, no clip
    // is passed on.
    if (clip) c = ondrel_text::ClipRect{clip->x, clip->y, clip->w, clip->h};
    return (*cache)->draw_clipped(pixmap, text, face(), colour, size, t, x, y, c);
}

std::size_t Lettering::cached() const {
    // Uses a read-only borrow and reports 0 when the cache cannot be borrowed, rather than
    // stopping.
    const auto cache = text_.try_borrow();
    return cache ? (*cache)->cached() : 0;
}

Tip::Tip(std::string text, const Rect& anchor, Lettering lettering, float frame_width, float frame_height, float scale)
    : text_(std::move(text)), lettering_(std::move(lettering)) {
    const float tw = lettering_.width(text_, dialog::TEXT_SIZE, scale);
    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    // Six units of padding on each side horizontally and three vertically around the text line.
    const float bw = tw + 12.0f, bh = ascent - descent + 6.0f;
    float y = anchor.y + anchor.h + 4.0f;
    // Goes below the anchor unless the box would end past frame_height − 2; otherwise it goes
    // above, floored at 2 units from the top.
    if (!(y + bh <= frame_height - 2.0f)) y = std::max(anchor.y - 4.0f - bh, 2.0f);
    float x = anchor.x + anchor.w / 2.0f - bw / 2.0f;
    // The right-edge clamp comes first and the left-edge floor last, so a box wider than the frame
    // minus 4 ends up at x 2.
    x = std::max(std::min(x, frame_width - 2.0f - bw), 2.0f);
    rect_ = {x, y, bw, bh};
    // The baseline sits one ascent below the top padding.
    origin_ = {x + 6.0f, y + 3.0f + ascent};
}

void Tip::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) {
    const theme::Theme theme = theme::current();
    const float half = 0.5f / t.sx;
    // Inset by half a device pixel on every side so the fill stays inside the one-pixel outline
    // drawn on rect_.
    const Rect box{rect_.x + half, rect_.y + half, rect_.w - 2.0f * half, rect_.h - 2.0f * half};
    dialog::fill_rounded(pixmap, box, theme.background, t);
    dialog::outline_in(pixmap, rect_, theme.outline, t, 1.0f / t.sx);
    lettering_.draw(pixmap, text_, theme.text.color(), dialog::TEXT_SIZE, t, origin_.x, origin_.y);
}

}  // namespace ondrel::tooltip
