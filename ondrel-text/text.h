#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/shared.h"
#include "ondrel-text/face.h"
#include "platform/font/font.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// Text drawn glyph by glyph from a cache of rasterised glyphs. Editor thread only; a Text is used
// exclusively while text is measured or drawn with it. Once the cache holds a text's glyphs,
// drawing allocates nothing.
namespace ondrel_text {

// A rasterised glyph: metrics (offsets of the bitmap from the pen on the baseline, y up) and
// coverage rows from the top.
using Glyph = font::GlyphBitmap;

// A logical clip rectangle (x, y, width, height), half-open on the right and bottom.
struct ClipRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

class Text {
public:
    Text() = default;

    // The glyph of `c` at px, cached per (character, face, quarter pixels q = round(px·4));
    // rasterised at q / 4 on a miss. A character the face lacks gets its missing-glyph shape.
    const Glyph& glyph(const Face& face, char32_t c, float px);
    // Logical width at a logical size: the kerned advances at px = size·scale, divided by scale.
    float width(const Face& face, std::string_view text, float size, float scale);
    // The same measure for every prefix in one pass: entry i is the width of the first i + 1
    // characters, equal to `width` of that prefix. `out` is replaced.
    void prefix_widths(const Face& face, std::string_view text, float size, float scale, std::vector<float>& out);
    // Draws with the baseline at logical y from logical x; returns the logical x where the pen
    // ends. Only the transform's scales (sx, sy) and translation are used; text never rotates.
    float draw(::raster::PixmapMut& pixmap, std::string_view text, const Face& face, ::raster::Color colour, float size,
               const ::raster::Transform& t, float x, float y);
    float draw_clipped(::raster::PixmapMut& pixmap, std::string_view text, const Face& face, ::raster::Color colour,
                       float size, const ::raster::Transform& t, float x, float y, std::optional<ClipRect> clip);
    std::size_t cached() const noexcept { return glyphs_.size(); }

private:
    // The kerned advances of `text` at px, in logical units; each prefix's width is appended to
    // `prefixes` when given.
    float advance(const Face& face, std::string_view text, float px, float scale, std::vector<float>* prefixes);

    struct Key {
        char32_t c;
        std::uint32_t face;
        std::uint32_t quarter_px;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    std::unordered_map<Key, Glyph, KeyHash> glyphs_;
};

// The thread's shared face of the embedded font (id 0) and its glyph cache, made together on the
// first request and kept until the thread ends.
struct SharedLettering {
    base::Shared<Face> face;
    base::Shared<Text> text;
};
SharedLettering shared_default();

}  // namespace ondrel_text
