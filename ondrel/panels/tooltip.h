#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/compositor.h"
#include "ondrel-core/input/geom.h"
#include "ondrel-text/face.h"
#include "ondrel-text/text.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// The kit's text face and the tooltip box. Every panel, dialog, field and tooltip of one thread
// measures and draws through a clone of the thread's one Lettering, so glyphs rasterised for one
// serve all. Editor thread only.
namespace ondrel::tooltip {

using ondrel_core::geom::Rect;

class Lettering {
public:
    // A clone of the thread's shared face and glyph cache, made on first use from the embedded font.
    static Lettering shared();

    const ondrel_text::Face& face() const noexcept { return **face_.try_borrow(); }
    // (ascent, descent) at a logical size; descent negative.
    std::pair<float, float> line_metrics(float size) const;
    // Logical width at a logical size, measured at `scale` physical pixels per logical one.
    float width(std::string_view text, float size, float scale) const;
    // The width of every prefix of `text` (entry i: the first i + 1 characters), measured in one pass.
    void prefix_widths(std::string_view text, float size, float scale, std::vector<float>& out) const;
    // Baseline at logical y from logical x; the logical x where the pen ends.
    float draw(::raster::PixmapMut& pixmap, std::string_view text, ::raster::Color colour, float size,
               const ::raster::Transform& t, float x, float y, std::optional<Rect> clip = std::nullopt) const;

    // Glyphs the shared cache holds.
    std::size_t cached() const;
    bool shares_cache_with(const Lettering& other) const noexcept { return text_.same_as(other.text_); }

private:
    Lettering(base::Shared<ondrel_text::Face> face, base::Shared<ondrel_text::Text> text)
        : face_(std::move(face)), text_(std::move(text)) {}

    base::Shared<ondrel_text::Face> face_;
    base::Shared<ondrel_text::Text> text_;
};

// A one-line box placed under a control (over it when there is no room below), kept 2 px inside
// the frame. Drawn as the compositor's top overlay.
class Tip final : public ondrel_core::compositor::Overlay {
public:
    Tip(std::string text, const Rect& anchor, Lettering lettering, float frame_width, float frame_height, float scale);

    // --- Overlay
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) override;

    const std::string& text() const noexcept { return text_; }
    ondrel_core::geom::Point text_origin() const noexcept { return origin_; }

private:
    std::string text_;
    Lettering lettering_;
    Rect rect_;
    ondrel_core::geom::Point origin_;
};

}  // namespace ondrel::tooltip
