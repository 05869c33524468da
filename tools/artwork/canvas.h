#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ondrel-text/face.h"
#include "ondrel-text/text.h"
#include "platform/raster/path.h"
#include "platform/raster/pixmap.h"

// Drawing in logical units onto a pixmap made at one scale: every shape is built from vectors at
// the target resolution, so each scale is drawn, never resampled. Build-time tool code.
namespace artwork {

using raster::Color;

struct Rgb {
    float r, g, b;
};

constexpr Color rgba(int r, int g, int b, int a = 255) {
    return Color::from_rgba8(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                             static_cast<std::uint8_t>(a));
}
Color mix(Color a, Color b, float t);
Color with_alpha(Color c, float a);

enum class Align { Left, Centre, Right };

// The one face and glyph cache the tool letters with.
struct Lettering {
    ondrel_text::Face face;
    ondrel_text::Text text;
    Lettering();
};

class Canvas {
public:
    // A transparent pixmap of round(width × scale) × round(height × scale) pixels.
    Canvas(float width, float height, float scale);

    float scale() const noexcept { return scale_; }
    float width() const noexcept { return width_; }
    float height() const noexcept { return height_; }
    raster::Pixmap& pixmap() noexcept { return pixmap_; }
    const raster::Pixmap& pixmap() const noexcept { return pixmap_; }
    raster::PixmapRef pixmap_ref() const noexcept { return pixmap_.as_ref(); }
    raster::Transform transform() const noexcept { return raster::Transform::from_scale(scale_, scale_); }

    // ---- shapes (logical units)
    void fill(const std::optional<raster::Path>& path, Color c);
    // Fills with a colour computed per physical pixel centre (logical x, y) over the path's box.
    void shade(const std::optional<raster::Path>& path, float x, float y, float w, float h,
               const std::function<Color(float, float)>& colour_at);
    void stroke(const std::optional<raster::Path>& path, Color c, float width,
                raster::LineCap cap = raster::LineCap::Butt, raster::LineJoin join = raster::LineJoin::Miter);
    void line(float x0, float y0, float x1, float y1, Color c, float width,
              raster::LineCap cap = raster::LineCap::Butt);
    void rect(float x, float y, float w, float h, Color c);
    // A vertical gradient from `top` to `bottom` over the path's box.
    void gradient(const std::optional<raster::Path>& path, float y0, float y1, Color top, Color bottom);

    // ---- text: `size` logical pixels per em, `tracking` extra logical pixels after each character
    float text_width(Lettering& l, std::string_view s, float size, float tracking = 0.0f);
    void text(Lettering& l, std::string_view s, float x, float baseline, float size, Color c, float tracking = 0.0f,
              Align align = Align::Left);

    // Every pixel: a function of its centre in logical units (opaque panel textures).
    void paint_pixels(const std::function<Color(float, float, std::uint32_t, std::uint32_t)>& colour_at);
    // Another canvas of the same size, drawn over this one.
    void draw(const Canvas& other);

private:
    raster::Pixmap pixmap_;
    float width_, height_, scale_;
};

// ---- path helpers (logical units)
std::optional<raster::Path> rounded(float x, float y, float w, float h, float r);
std::optional<raster::Path> circle(float cx, float cy, float r);
std::optional<raster::Path> polyline(const std::vector<raster::Point>& points, bool closed = false);

// Deterministic noise for textures: a hash of integers to 0..1.
float hash01(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);

}  // namespace artwork
