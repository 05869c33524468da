#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/raster/path.h"
#include "platform/raster/pixel_bytes.h"
#include "platform/raster/transform.h"

// Pixmaps of 8-bit premultiplied RGBA (bytes red, green, blue, alpha; rows from the top without
// gaps) and the drawing operations on them: solid and image-pattern fills of paths, strokes,
// rectangles and transformed pixmaps, blended source-over or source. Main-thread drawing code only;
// drawing allocates scratch memory inside the rasteriser.
namespace raster {

// Straight (not premultiplied) RGBA, each component 0..1; out-of-range values are clamped and NaN
// counts as 0 when the colour is used.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    static constexpr Color transparent() noexcept { return {}; }
    // Premultiplied 8-bit bytes: alpha = round(a·255), each colour = round(c·a·255).
    std::array<std::uint8_t, 4> premultiplied8() const noexcept;
};

enum class BlendMode : std::uint8_t {
    SourceOver,  // result = source + destination·(1 − source alpha)
    Source,      // result = source, mixed with the destination only by edge coverage
};

enum class FilterQuality : std::uint8_t { Bilinear, Bicubic };

// Largest side of a pixmap; larger requests fail.
inline constexpr std::uint32_t MAX_SIDE = 16384;

// Read-only view of premultiplied RGBA pixels owned elsewhere.
class PixmapRef {
public:
    PixmapRef(const std::uint8_t* data, std::uint32_t width, std::uint32_t height) noexcept
        : data_(data), width_(width), height_(height) {}
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::span<const std::uint8_t> data() const noexcept { return {data_, std::size_t{width_} * height_ * 4}; }
    // (r, g, b, a) at (x, y); both must be inside.
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const noexcept;

private:
    const std::uint8_t* data_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// Fills a path with a pixmap sampled through `transform` (pattern pixels to the path's own
// coordinates, applied before the drawing transform). Outside its bounds the pattern repeats its
// edge pixels.
struct Pattern {
    PixmapRef pixmap;
    FilterQuality quality = FilterQuality::Bilinear;
    float opacity = 1.0f;  // 0..1
    Transform transform{};
};

struct Paint {
    std::variant<Color, Pattern> shader = Color{0.0f, 0.0f, 0.0f, 1.0f};
    BlendMode blend_mode = BlendMode::SourceOver;
    bool anti_alias = true;  // off: each pixel is covered fully or not at all (centre sampling)

    static Paint solid(Color c, bool anti_alias = true) noexcept { return {c, BlendMode::SourceOver, anti_alias}; }
};

struct PixmapPaint {
    float opacity = 1.0f;  // 0..1
    BlendMode blend_mode = BlendMode::SourceOver;
    FilterQuality quality = FilterQuality::Bilinear;
};

// Mutable view over premultiplied RGBA bytes: a Pixmap's, or a caller's buffer.
class PixmapMut {
public:
    // None unless the buffer holds exactly width × height × 4 bytes and both sides are 1..MAX_SIDE.
    static std::optional<PixmapMut> from_bytes(std::span<std::uint8_t> bytes, std::uint32_t width,
                                               std::uint32_t height) noexcept;

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::span<std::uint8_t> data() const noexcept { return {data_, std::size_t{width_} * height_ * 4}; }
    PixmapRef as_ref() const noexcept { return {data_, width_, height_}; }
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const noexcept { return as_ref().pixel(x, y); }

    // Every pixel becomes the colour (premultiplied), ignoring blending.
    void fill(Color c) noexcept;
    void fill_path(const Path& path, const Paint& paint, FillRule rule, const Transform& t);
    void stroke_path(const Path& path, const Paint& paint, const Stroke& stroke, const Transform& t);
    void fill_rect(const Rect& rect, const Paint& paint, const Transform& t);
    // Draws `src` with its top-left corner at (x, y), both mapped through t.
    void draw_pixmap(float x, float y, PixmapRef src, const PixmapPaint& paint, const Transform& t);

private:
    PixmapMut(std::uint8_t* data, std::uint32_t width, std::uint32_t height) noexcept
        : data_(data), width_(width), height_(height) {}
    friend class Pixmap;
    std::uint8_t* data_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// An owned pixmap, transparent black when made.
class Pixmap {
public:
    // None when a side is 0 or larger than MAX_SIDE.
    static std::optional<Pixmap> make(std::uint32_t width, std::uint32_t height);
    // Takes over `bytes` (width × height × 4 premultiplied bytes); none when the size is wrong.
    static std::optional<Pixmap> from_vec(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::span<const std::uint8_t> data() const noexcept { return bytes_.span(); }
    std::span<std::uint8_t> data_mut() noexcept { return bytes_.span(); }
    PixmapRef as_ref() const noexcept { return {bytes_.data(), width_, height_}; }
    PixmapMut as_mut() noexcept { return {bytes_.data(), width_, height_}; }
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const noexcept { return as_ref().pixel(x, y); }
    void fill(Color c) noexcept { as_mut().fill(c); }

private:
    Pixmap(PixelBytes bytes, std::uint32_t w, std::uint32_t h) noexcept
        : bytes_(std::move(bytes)), width_(w), height_(h) {}
    PixelBytes bytes_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace raster
