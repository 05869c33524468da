/*
 * Implements the glyph cache, measuring and drawing. Each path decodes the UTF-8 text one
 * character at a time, adds kerning between a character and the one before it, and takes advances
 * from the cached glyph, so measuring and drawing end at the same pen position. Drawing maps
 * logical coordinates to pixels through the transform, culls against the clip, and blends each
 * covered pixel with blend_coverage.
 */
#include "ondrel-text/text.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "base/text.h"
#include "ondrel-text/blend.h"
#include "ondrel-text/jost_medium.h"

namespace ondrel_text {


std::size_t Text::KeyHash::operator()(const Key& k) const noexcept {
    // Packs character, face and size into 64 bits, then mixes them with shift-multiply-shift steps
    // so that neighbouring keys spread across buckets.
    std::uint64_t h = (std::uint64_t{k.c} << 32) ^ (std::uint64_t{k.face} << 20) ^ k.quarter_px;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

const Glyph& Text::glyph(const Face& face, char32_t c, float px) {
    // At px 12.1, q = round(48.4) = 48, the same key as px 12.0.
    const std::uint32_t q = base::round_to<std::uint32_t>(px * 4.0f);
    const Key key{c, face.id(), q};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    const auto& f = face.font();
    // Rasterised at q/4 rather than px, so every size that rounds to one key shares one bitmap.
    // References returned earlier stay valid as the map grows, because unordered_map does not move
    // its elements on rehash.
    return glyphs_.emplace(key, f.rasterize(f.glyph_index(c), static_cast<float>(q) / 4.0f)).first->second;
}

float Text::width(const Face& face, std::string_view text, float size, float scale) {
    if (text.empty()) return 0.0f;
    return advance(face, text, size * scale, scale, nullptr);
}

void Text::prefix_widths(const Face& face, std::string_view text, float size, float scale, std::vector<float>& out) {
    // Cleared first, so out ends with exactly one entry per decoded character.
    out.clear();
    advance(face, text, size * scale, scale, &out);
}

float Text::advance(const Face& face, std::string_view text, float px, float scale, std::vector<float>* prefixes) {
    float w = 0.0f;
    std::optional<char32_t> prev;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::decode_utf8(text, pos);
        if (prev) w += face.kerning(*prev, c, px);
        w += glyph(face, c, px).metrics.advance_width;
        prev = c;
        // Each entry is the running width in logical units, so the last one equals the return
        // value.
        if (prefixes != nullptr) prefixes->push_back(w / scale);
    }
    // Measured at device pixels, then divided: at size 11 and scale 2, glyphs are 22 px and the
    // sum is halved.
    return w / scale;
}

float Text::draw(::raster::PixmapMut& pixmap, std::string_view text, const Face& face, ::raster::Color colour,
                 float size, const ::raster::Transform& t, float x, float y) {
    return draw_clipped(pixmap, text, face, colour, size, t, x, y, std::nullopt);
}

float Text::draw_clipped(::raster::PixmapMut& pixmap, std::string_view text, const Face& face, ::raster::Color colour,
                         float size, const ::raster::Transform& t, float x, float y, std::optional<ClipRect> clip) {
    const float sx = t.sx, sy = t.sy;
    const float px = size * sx;
    // ceil(px) is taken as the line's vertical reach either side of the baseline; it is used only
    // to cull whole lines.
    const std::int64_t e = base::sat_cast<std::int32_t>(std::ceil(px));
    // The x scale serves for y too: the editor's transforms scale uniformly.
    const std::int64_t by = base::round_to<std::int32_t>(y * sx + t.ty);

    const std::int64_t width = pixmap.width(), height = pixmap.height();
    // Without a clip, the bounds are the whole pixmap. With one, the clip is mapped to pixels and
    // intersected: x 5, w 6 at identity gives columns 5..10.
    std::int64_t left = 0, right = width, top = 0, bottom = height;
    if (clip) {
        left = std::max<std::int64_t>(base::round_to<std::int32_t>(clip->x * sx + t.tx), 0);
        right = std::min<std::int64_t>(base::round_to<std::int32_t>((clip->x + clip->w) * sx + t.tx), width);
        top = std::max<std::int64_t>(base::round_to<std::int32_t>(clip->y * sy + t.ty), 0);
        bottom = std::min<std::int64_t>(base::round_to<std::int32_t>((clip->y + clip->h) * sy + t.ty), height);
    }
    // When the band [by − e, by + e) misses the clip rows, nothing is painted. The loop still runs
    // so that the returned end is correct.
    const bool paint = by - e < bottom && top < by + e;

    const auto c8 = text_colour8(colour);

    std::uint8_t* const pixels = pixmap.data().data();
    // The pen stays a float in device pixels and only each glyph's origin is rounded, so rounding
    // errors do not build up along the line.
    float pen = x * sx + t.tx;
    std::optional<char32_t> prev;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::decode_utf8(text, pos);
        if (prev) pen += face.kerning(*prev, c, px);
        prev = c;
        const Glyph& gl = glyph(face, c, px);
        if (paint && !gl.coverage.empty()) {
            const auto& m = gl.metrics;
            const std::int64_t gx = std::int64_t{base::round_to<std::int32_t>(pen)} + m.xmin;
            // Metrics have y pointing up from the baseline while pixmap rows run down, so this is
            // the bitmap's top row.
            const std::int64_t gy = by - m.ymin - static_cast<std::int64_t>(m.height);
            for (std::uint32_t row = 0; row < m.height; ++row) {
                const std::int64_t ty = gy + row;
                if (ty < top || ty >= bottom) continue;
                for (std::uint32_t col = 0; col < m.width; ++col) {
                    const std::int64_t tx = gx + col;
                    const unsigned n = gl.coverage[std::size_t{row} * m.width + col];
                    if (n == 0 || tx < left || tx >= right) continue;
                    // RGBA bytes, row-major, width pixels per row.
                    blend_coverage(pixels + (ty * width + tx) * 4, n, c8);
                }
            }
        }
        pen += gl.metrics.advance_width;
    }
    // The inverse of pen = x·sx + tx, giving the logical x that width predicts.
    return (pen - t.tx) / sx;
}

std::array<std::uint8_t, 4> text_colour8(::raster::Color colour) noexcept {
    // 0..1 to a byte, rounding half up; NaN gives 0.
    const auto to_byte = [](float c) -> std::uint8_t {
        // A NaN compares unequal to itself.
        if (!(c == c)) return 0;
        // Adding 0.5 and then truncating rounds half up: 0.5 × 255 + 0.5 = 128.
        return static_cast<std::uint8_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    const auto premultiply = [](float c, float a) {
        const float v = c * a;
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    };
    float r = colour.r, g = colour.g, b = colour.b;
    const float a = colour.a;
    // An opaque colour is not premultiplied, so to_byte alone clamps its channels.
    if (a != 1.0f) {
        r = premultiply(r, a);
        g = premultiply(g, a);
        b = premultiply(b, a);
    }
    return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)};
}

SharedLettering shared_default() {
    // thread_local: each thread builds its own pair on its first call, and later calls return
    // copies of the same handles.
    thread_local SharedLettering lettering{base::Shared<Face>::make(JOST_MEDIUM, 0u), base::Shared<Text>::make()};
    return lettering;
}

}  // namespace ondrel_text
