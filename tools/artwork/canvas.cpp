/*
 * Renders shapes given in logical units onto a pixmap sized for one scale factor. Each Canvas owns
 * its pixmap and passes transform(), a uniform scale by scale_, to every fill and stroke, so
 * callers stay in logical units while rasterising happens at physical resolution. shade renders a
 * per-pixel colour function into a temporary pattern that fills the path, and gradient is built on
 * shade. Text measuring and text drawing walk the string one code point at a time with the same
 * kerning and tracking, so aligned text lands where it was measured.
 */
#include "tools/artwork/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/numbers.h"
#include "base/text.h"
#include "ondrel-text/jost_medium.h"

namespace artwork {

// Blends each channel linearly, alpha included: t = 0 gives a and t = 1 gives b. t is not clamped
// here.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

Lettering::Lettering() : face(ondrel_text::JOST_MEDIUM, 0u) {}

namespace {

// Rounds to whole pixels with a floor of one, so a tiny or zero size still makes a pixmap. For
// example, 100.4 logical at scale 2 gives 201.
std::uint32_t pixels_for(float logical, float scale) {
    return std::max<std::uint32_t>(base::round_to<std::uint32_t>(logical * scale), 1u);
}

raster::Pixmap make_pixmap(std::uint32_t w, std::uint32_t h) {
    auto p = raster::Pixmap::make(w, h);
    // A failed allocation throws, so a Canvas never exists without its pixmap.
    if (!p) throw std::runtime_error("artwork: cannot make a pixmap");
    return std::move(*p);
}

}  // namespace

Canvas::Canvas(float width, float height, float scale)
    : pixmap_(make_pixmap(pixels_for(width, scale), pixels_for(height, scale))),
      width_(width),
      height_(height),
      scale_(scale) {}

void Canvas::fill(const std::optional<raster::Path>& path, Color c) {
    // An absent path draws nothing; stroke and gradient behave the same way.
    if (!path) return;
    auto m = pixmap_.as_mut();
    m.fill_path(*path, raster::Paint::solid(c), raster::FillRule::Winding, transform());
}

void Canvas::shade(const std::optional<raster::Path>& path, float x, float y, float w, float h,
                   const std::function<Color(float, float)>& colour_at) {
    if (!path || w <= 0 || h <= 0) return;
    // The pattern covers the box at physical resolution, one pattern pixel per physical pixel.
    const auto x0 = static_cast<std::int32_t>(std::floor(x * scale_)) - 1;
    const auto y0 = static_cast<std::int32_t>(std::floor(y * scale_)) - 1;
    const auto x1 = static_cast<std::int32_t>(std::ceil((x + w) * scale_)) + 1;
    const auto y1 = static_cast<std::int32_t>(std::ceil((y + h) * scale_)) + 1;
    const auto pw = static_cast<std::uint32_t>(x1 - x0), ph = static_cast<std::uint32_t>(y1 - y0);
    raster::Pixmap pattern = make_pixmap(pw, ph);
    auto bytes = pattern.data_mut();
    for (std::uint32_t j = 0; j < ph; ++j) {
        for (std::uint32_t i = 0; i < pw; ++i) {
            // Pattern pixel i stands for physical pixel x0 + i; its centre is converted back to
            // logical units before calling colour_at.
            const float lx = (static_cast<float>(x0 + static_cast<std::int32_t>(i)) + 0.5f) / scale_;
            const float ly = (static_cast<float>(y0 + static_cast<std::int32_t>(j)) + 0.5f) / scale_;
            const auto p = colour_at(lx, ly).premultiplied8();
            // Pixels are premultiplied RGBA8, four bytes each, in rows of pw pixels.
            std::copy(p.begin(), p.end(), bytes.begin() + (std::size_t{j} * pw + i) * 4);
        }
    }
    // This transform maps pattern pixels into logical units at offset x0 / scale_. Composed with
    // transform() in fill_path, it puts pattern pixel i exactly on physical pixel x0 + i.
    raster::Pattern pat{pattern.as_ref(), raster::FilterQuality::Bilinear, 1.0f,
                        raster::Transform::from_row(1.0f / scale_, 0, 0, 1.0f / scale_, static_cast<float>(x0) / scale_,
                                                    static_cast<float>(y0) / scale_)};
    raster::Paint paint;
    paint.shader = pat;
    auto m = pixmap_.as_mut();
    m.fill_path(*path, paint, raster::FillRule::Winding, transform());
}

void Canvas::gradient(const std::optional<raster::Path>& path, float y0, float y1, Color top, Color bottom) {
    if (!path) return;
    // The box covers every point of the path, control points included, so it encloses the filled
    // area.
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (const auto& p : path->points()) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    // The span is floored at 1e-3 so that y1 ≤ y0 never divides by zero. The clamp paints top
    // above y0 and bottom below y1; for example, y0 = 100, y1 = 120 and y = 110 give t = 0.5.
    const float span = std::max(y1 - y0, 1e-3f);
    shade(path, minx, miny, maxx - minx, maxy - miny,
          [&](float, float y) { return mix(top, bottom, std::clamp((y - y0) / span, 0.0f, 1.0f)); });
}

void Canvas::stroke(const std::optional<raster::Path>& path, Color c, float width, raster::LineCap cap,
                    raster::LineJoin join) {
    if (!path) return;
    auto m = pixmap_.as_mut();
    m.stroke_path(*path, raster::Paint::solid(c), raster::Stroke{width, 4.0f, cap, join}, transform());
}

void Canvas::line(float x0, float y0, float x1, float y1, Color c, float width, raster::LineCap cap) {
    raster::PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    stroke(b.finish(), c, width, cap);
}

void Canvas::rect(float x, float y, float w, float h, Color c) {
    auto r = raster::Rect::from_xywh(x, y, w, h);
    if (!r) return;
    fill(raster::PathBuilder::from_rect(*r), c);
}

// Kerning is asked for at physical size and divided back into logical units. Tracking is added
// count − 1 times, so an empty string measures 0 and "AB" measures A + kern(A, B) + B + tracking.
float Canvas::text_width(Lettering& l, std::string_view s, float size, float tracking) {
    float w = 0.0f;
    std::size_t count = 0;
    std::optional<char32_t> prev;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        const char32_t c = base::decode_utf8(s, pos);
        if (prev) w += l.face.kerning(*prev, c, size * scale_) / scale_;
        w += l.text.width(l.face, s.substr(start, pos - start), size, scale_);
        prev = c;
        ++count;
    }
    return w + tracking * static_cast<float>(count > 0 ? count - 1 : 0);
}

void Canvas::text(Lettering& l, std::string_view s, float x, float baseline, float size, Color c, float tracking,
                  Align align) {
    const float w = text_width(l, s, size, tracking);
    float pen = align == Align::Left ? x : align == Align::Centre ? x - w / 2 : x - w;
    auto m = pixmap_.as_mut();
    std::optional<char32_t> prev;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        const char32_t ch = base::decode_utf8(s, pos);
        // Adds the same kerning and tracking as text_width before every character except the
        // first, so the drawn width equals the width the alignment used. draw returns the advanced
        // pen position.
        if (prev) pen += l.face.kerning(*prev, ch, size * scale_) / scale_ + tracking;
        pen = l.text.draw(m, s.substr(start, pos - start), l.face, c, size, transform(), pen, baseline);
        prev = ch;
    }
}

void Canvas::paint_pixels(const std::function<Color(float, float, std::uint32_t, std::uint32_t)>& colour_at) {
    // Writes bytes directly, so each pixel is replaced rather than blended. colour_at also
    // receives the physical indices i and j.
    auto bytes = pixmap_.data_mut();
    const std::uint32_t w = pixmap_.width(), h = pixmap_.height();
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
            const auto p =
                colour_at((static_cast<float>(i) + 0.5f) / scale_, (static_cast<float>(j) + 0.5f) / scale_, i, j)
                    .premultiplied8();
            std::copy(p.begin(), p.end(), bytes.begin() + (std::size_t{j} * w + i) * 4);
        }
    }
}

void Canvas::draw(const Canvas& other) {
    auto m = pixmap_.as_mut();
    // Draws at the origin with no scaling, so the two pictures line up only when both canvases
    // share size and scale.
    m.draw_pixmap(0, 0, other.pixmap_.as_ref(), raster::PixmapPaint{}, raster::Transform::identity());
}

std::optional<raster::Path> rounded(float x, float y, float w, float h, float r) {
    raster::PathBuilder b;
    b.push_rounded_rect(x, y, w, h, r);
    return b.finish();
}

std::optional<raster::Path> circle(float cx, float cy, float r) { return raster::PathBuilder::from_circle(cx, cy, r); }

std::optional<raster::Path> polyline(const std::vector<raster::Point>& points, bool closed) {
    raster::PathBuilder b;
    // The first point starts the path and each later point adds a segment; closed joins the last
    // point back to the first.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) b.move_to(points[i].x, points[i].y);
        else b.line_to(points[i].x, points[i].y);
    }
    if (closed) b.close();
    return b.finish();
}

float hash01(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The top 24 bits divided by 2^24 give a value in [0, 1); the largest is 16777215 / 16777216.
    // The same inputs always give the same value.
    return static_cast<float>(h >> 8) / 16777216.0f;
}

}  // namespace artwork
