/*
 * Draws solid and image-pattern paths, strokes, rectangles and pixmaps into premultiplied RGBA
 * memory through AGG. Each drawing call turns its Path into AGG vertices with to_storage and
 * builds a fresh rasteriser that prepare clips to the pixmap. It then passes the rasteriser to
 * render, which picks a pixel format by blend mode and hands off to render_with. render_with
 * paints a solid colour, or traces each device pixel back through the inverted transform to a
 * pattern pixel, samples it bilinearly or with BicubicSpan, and scales it by opacity through
 * OpacitySpan. The factories at the end check the sides and the byte count before they wrap any
 * memory.
 */
#include "platform/raster/pixmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "agg_basics.h"
#include "agg_conv_curve.h"
#include "agg_conv_stroke.h"
#include "agg_conv_transform.h"
#include "agg_gamma_functions.h"
#include "agg_image_accessors.h"
#include "agg_image_filters.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_u.h"
#include "agg_span_allocator.h"
#include "agg_span_converter.h"
#include "agg_span_image_filter_rgba.h"
#include "agg_span_interpolator_linear.h"
#include "agg_trans_affine.h"
#include "base/numbers.h"

namespace raster {

namespace {

using PixFmtOver = agg::pixfmt_rgba32_pre;
using PixFmtComp =
    agg::pixfmt_custom_blend_rgba<agg::comp_op_adaptor_rgba_pre<agg::rgba8, agg::order_rgba>, agg::rendering_buffer>;
// Clipping in double before the fixed-point conversion keeps huge coordinates defined.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

using base::clamp01;

// clamp01 keeps the product inside 0..255 before rounding, and lround rounds halves away from
// zero, so 0.5 gives lround(127.5) = 128.
std::uint8_t unit_to_byte(float v) noexcept { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); }

// AGG's constructor takes sx, shy, shx, sy, tx, ty in that order, so ky goes in the second slot
// and kx in the third.
agg::trans_affine to_agg(const Transform& t) noexcept { return agg::trans_affine(t.sx, t.ky, t.kx, t.sy, t.tx, t.ty); }

// Vertices of `path`, mapped through `t` when given.
agg::path_storage to_storage(const Path& path, const Transform* t) {
    agg::path_storage out;
    const auto& pts = path.points();
    // i walks the flat points array, and each verb consumes its own count: Move and Line take one
    // point, Quad takes two (control, then end), Cubic takes three, and Close takes none. The
    // points therefore have to match the verbs.
    std::size_t i = 0;
    // fill_path passes its transform, so curves are flattened in device space. stroke_path passes
    // nullptr, because it strokes in path space and maps the outline afterwards.
    auto at = [&](std::size_t k) {
        Point p = pts[k];
        if (t != nullptr) p = t->map_point(p);
        return p;
    };
    for (Verb v : path.verbs()) {
        switch (v) {
            case Verb::Move: {
                const Point p = at(i++);
                out.move_to(p.x, p.y);
                break;
            }
            case Verb::Line: {
                const Point p = at(i++);
                out.line_to(p.x, p.y);
                break;
            }
            case Verb::Quad: {
                const Point c = at(i), p = at(i + 1);
                i += 2;
                out.curve3(c.x, c.y, p.x, p.y);
                break;
            }
            case Verb::Cubic: {
                const Point c1 = at(i), c2 = at(i + 1), p = at(i + 2);
                i += 3;
                out.curve4(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                break;
            }
            case Verb::Close: out.close_polygon(); break;
        }
    }
    return out;
}

// Multiplies premultiplied spans by a constant opacity.
struct OpacitySpan {
    agg::int8u alpha;
    // span_converter calls prepare on both of its parts, and a constant factor needs no setup.
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned len) const {
        for (unsigned k = 0; k < len; ++k) {
            span[k].r = agg::rgba8::multiply(span[k].r, alpha);
            span[k].g = agg::rgba8::multiply(span[k].g, alpha);
            span[k].b = agg::rgba8::multiply(span[k].b, alpha);
            span[k].a = agg::rgba8::multiply(span[k].a, alpha);
        }
    }
};

// Bicubic sampling through AGG's weight table, with the sum rounded rather than truncated: the
// table's 2-D weights sum to slightly less than one at some phases, which would turn an opaque
// image's alpha into 254.
template <class Source, class Interpolator>
class BicubicSpan : public agg::span_image_filter<Source, Interpolator> {
    using Base = agg::span_image_filter<Source, Interpolator>;

public:
    using color_type = agg::rgba8;
    BicubicSpan(Source& src, Interpolator& interp, agg::image_filter_lut& lut) : Base(src, interp, &lut) {}

    // Mirrors AGG's own RGBA filter loop, except for the rounding and clamping applied to the
    // accumulated sums.
    void generate(agg::rgba8* span, int x, int y, unsigned len) {
        constexpr int SCALE = agg::image_subpixel_scale;
        constexpr int MASK = agg::image_subpixel_mask;
        // The filter offsets shift sampling to pixel centres. The interpolator then yields one
        // subpixel source position per output pixel, advanced at the end of each iteration.
        Base::interpolator().begin(x + Base::filter_dx_dbl(), y + Base::filter_dy_dbl(), len);
        const int diameter = static_cast<int>(Base::filter().diameter());
        const int start = Base::filter().start();
        const agg::int16* weights = Base::filter().weight_array();
        for (unsigned k = 0; k < len; ++k, ++span) {
            int sx = 0, sy = 0;
            Base::interpolator().coordinates(&sx, &sy);
            sx -= Base::filter_dx_int();
            sy -= Base::filter_dy_int();
            // The weight table stores SCALE entries per tap, indexed by the mirrored subpixel
            // phase plus tap·SCALE.
            const int x_phase = MASK - (sx & MASK);
            const int y_phase = MASK - (sy & MASK);
            long acc[4] = {0, 0, 0, 0};
            // start is negative, so the first tap lies left of and above the sample point. The
            // clone accessor repeats edge pixels for taps that fall outside the source.
            const auto* p = reinterpret_cast<const agg::int8u*>(
                Base::source().span((sx >> agg::image_subpixel_shift) + start,
                                    (sy >> agg::image_subpixel_shift) + start, static_cast<unsigned>(diameter)));
            for (int row = 0; row < diameter; ++row) {
                const int wy = weights[y_phase + row * SCALE];
                for (int col = 0; col < diameter; ++col) {
                    // The 2-D weight is the product of the row and column weights, shifted back to
                    // filter scale with rounding.
                    const int w =
                        (wy * weights[x_phase + col * SCALE] + agg::image_filter_scale / 2) >> agg::image_filter_shift;
                    for (int c = 0; c < 4; ++c) acc[c] += static_cast<long>(w) * p[c];
                    // next_x is called only between taps, and next_y returns to the first column
                    // of the next row, so the accessor ends on the last tap and is never moved
                    // past it.
                    if (col + 1 < diameter) p = reinterpret_cast<const agg::int8u*>(Base::source().next_x());
                }
                if (row + 1 < diameter) p = reinterpret_cast<const agg::int8u*>(Base::source().next_y());
            }
            long v[4];
            for (int c = 0; c < 4; ++c) {
                // With image_filter_shift at 14, weights summing to 16383 on an opaque 255 give
                // 4177665. Truncating this gives 254, while adding 8192 first gives 255.
                v[c] = (acc[c] + agg::image_filter_scale / 2) >> agg::image_filter_shift;
                // Negative bicubic lobes can push sums below 0 or above 255, which a byte cannot
                // hold.
                v[c] = std::clamp(v[c], 0L, 255L);
            }
            // Premultiplied colour never exceeds its alpha, whatever the kernel's negative lobes did.
            for (int c = 0; c < 3; ++c) v[c] = std::min(v[c], v[3]);
            span->r = static_cast<agg::int8u>(v[0]);
            span->g = static_cast<agg::int8u>(v[1]);
            span->b = static_cast<agg::int8u>(v[2]);
            span->a = static_cast<agg::int8u>(v[3]);
            ++Base::interpolator();
        }
    }
};

// Opacity becomes a byte first. A value of 255 renders the generator unchanged and skips the
// per-span multiply, 0 draws nothing, and anything else wraps the generator in OpacitySpan. For
// example, 0.999 rounds to 255 and is drawn unscaled.
template <class SpanGen, class Ren>
void render_spans(Rasterizer& ras, Ren& ren, SpanGen& gen, float opacity) {
    agg::scanline_u8 sl;
    agg::span_allocator<agg::rgba8> alloc;
    const std::uint8_t a = unit_to_byte(opacity);
    if (a == 255) {
        agg::render_scanlines_aa(ras, sl, ren, alloc, gen);
        return;
    }
    if (a == 0) return;
    OpacitySpan conv{a};
    agg::span_converter<SpanGen, OpacitySpan> both(gen, conv);
    agg::render_scanlines_aa(ras, sl, ren, alloc, both);
}

// A solid colour is drawn with AGG's solid renderer using premultiplied bytes. Any other shader
// must be a Pattern, which std::get requires.
template <class PixFmt>
void render_with(PixFmt& pf, Rasterizer& ras, const Paint& paint, const Transform& t) {
    agg::renderer_base<PixFmt> ren(pf);
    if (const auto* c = std::get_if<Color>(&paint.shader)) {
        const auto p = c->premultiplied8();
        agg::scanline_u8 sl;
        agg::render_scanlines_aa_solid(ras, sl, ren, agg::rgba8(p[0], p[1], p[2], p[3]));
        return;
    }
    const auto& pat = std::get<Pattern>(paint.shader);
    // The pattern transform maps pattern pixels into path space first, and t then maps them to the
    // device. Inverting the product takes device pixels back to pattern pixels.
    const Transform to_device = t.pre_concat(pat.transform);
    if (!to_device.is_finite()) return;
    agg::trans_affine inv = to_agg(to_device);
    // A non-finite or near-singular transform draws nothing, since inverting it would give
    // infinite or NaN sample positions. For example, scaling both axes by 1e-7 gives a determinant
    // of 1e-14.
    if (std::fabs(inv.determinant()) < 1e-12) return;
    inv.invert();
    agg::span_interpolator_linear<> interp(inv);
    const PixmapRef src = pat.pixmap;
    // rendering_buffer takes a non-const pointer, although the source format is only read from
    // here. The stride is width·4 because rows have no gaps.
    agg::rendering_buffer src_rb(const_cast<std::uint8_t*>(src.data().data()), src.width(), src.height(),
                                 static_cast<int>(src.width() * 4));
    PixFmtOver src_pf(src_rb);
    using Source = agg::image_accessor_clone<PixFmtOver>;
    // The clone accessor gives Pattern its repeated-edge behaviour outside the pixmap's bounds.
    Source source(src_pf);
    if (pat.quality == FilterQuality::Bilinear) {
        agg::span_image_filter_rgba_bilinear<Source, agg::span_interpolator_linear<>> gen(source, interp);
        render_spans(ras, ren, gen, pat.opacity);
    } else {
        // The lookup table is built on each call, normalised, and used for every quality other
        // than Bilinear.
        agg::image_filter_lut bicubic(agg::image_filter_bicubic(), true);
        BicubicSpan<Source, agg::span_interpolator_linear<>> gen(source, interp, bicubic);
        render_spans(ras, ren, gen, pat.opacity);
    }
}

void render(std::uint8_t* data, std::uint32_t w, std::uint32_t h, Rasterizer& ras, const Paint& paint,
            const Transform& t) {
    // Stride is w·4 because rows are packed from the top.
    agg::rendering_buffer rb(data, w, h, static_cast<int>(w * 4));
    if (paint.blend_mode == BlendMode::SourceOver) {
        PixFmtOver pf(rb);
        render_with(pf, ras, paint, t);
    } else {
        // comp_op_src replaces the destination and mixes with it only by edge coverage, which is
        // the Source blend mode.
        PixFmtComp pf(rb, agg::comp_op_src);
        render_with(pf, ras, paint, t);
    }
}

// The clip box keeps the rasteriser from producing cells outside the pixmap, and the non-zero rule
// is used for every fill and stroke.
void prepare(Rasterizer& ras, std::uint32_t w, std::uint32_t h, const Paint& paint) {
    ras.clip_box(0.0, 0.0, static_cast<double>(w), static_cast<double>(h));
    ras.filling_rule(agg::fill_non_zero);
    // Without anti-aliasing a pixel is painted when at least half of it is covered.
    if (!paint.anti_alias) ras.gamma(agg::gamma_threshold(0.5));
}

// Gives the length of the transformed unit x and y vectors, whichever is larger. For example, a
// uniform scale of 2 rotated 45° has sx = ky = √2, which gives 2.
double axis_scale(const Transform& t) noexcept {
    const double a = std::hypot(static_cast<double>(t.sx), static_cast<double>(t.ky));
    const double b = std::hypot(static_cast<double>(t.kx), static_cast<double>(t.sy));
    return std::max(a, b);
}

}  // namespace

// Each component is clamped, multiplied by alpha in float, and rounded once. For example, white at
// a = 0.5 gives (128, 128, 128, 128).
std::array<std::uint8_t, 4> Color::premultiplied8() const noexcept {
    const float alpha = clamp01(a);
    return {unit_to_byte(clamp01(r) * alpha), unit_to_byte(clamp01(g) * alpha), unit_to_byte(clamp01(b) * alpha),
            unit_to_byte(alpha)};
}

// No bounds check is made. The size_t product keeps y·width·4 from wrapping in 32 bits.
std::array<std::uint8_t, 4> PixmapRef::pixel(std::uint32_t x, std::uint32_t y) const noexcept {
    const std::uint8_t* p = data_ + (std::size_t{y} * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::optional<PixmapMut> PixmapMut::from_bytes(std::span<std::uint8_t> bytes, std::uint32_t width,
                                               std::uint32_t height) noexcept {
    // Sides are checked before the byte count, so the product of at most 16384·16384·4 is formed
    // only for valid sides.
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    if (bytes.size() != std::size_t{width} * height * 4) return std::nullopt;
    return PixmapMut(bytes.data(), width, height);
}

// Writes the same four premultiplied bytes into every pixel, with no blending.
void PixmapMut::fill(Color c) noexcept {
    const auto p = c.premultiplied8();
    std::uint8_t* d = data_;
    const std::size_t n = std::size_t{width_} * height_;
    for (std::size_t i = 0; i < n; ++i, d += 4) std::memcpy(d, p.data(), 4);
}

// The rasteriser's fill rule is set by prepare. A transform with any non-finite entry draws
// nothing.
void PixmapMut::fill_path(const Path& path, const Paint& paint, FillRule, const Transform& t) {
    if (!t.is_finite()) return;
    agg::path_storage storage = to_storage(path, &t);
    agg::conv_curve<agg::path_storage> curves(storage);
    Rasterizer ras;
    prepare(ras, width_, height_, paint);
    ras.add_path(curves);
    // t goes to render as well, where a pattern shader needs it to map its pixels.
    render(data_, width_, height_, ras, paint, t);
}

void PixmapMut::stroke_path(const Path& path, const Paint& paint, const Stroke& stroke, const Transform& t) {
    // The !(width > 0) test also rejects NaN, so zero, negative, NaN and infinite widths all draw
    // nothing.
    if (!t.is_finite() || !(stroke.width > 0.0f) || !std::isfinite(stroke.width)) return;
    agg::path_storage storage = to_storage(path, nullptr);
    agg::conv_curve<agg::path_storage> curves(storage);
    // Curves are flattened before the transform, finely enough for the scale they end up at.
    curves.approximation_scale(std::max(axis_scale(t), 1e-3));
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> outline(curves);
    outline.width(stroke.width);
    // A non-finite miter limit falls back to 4, and limits below 1 are raised to 1.
    outline.miter_limit(std::isfinite(stroke.miter_limit) ? std::max(stroke.miter_limit, 1.0f) : 4.0f);
    outline.line_cap(stroke.line_cap == LineCap::Round ? agg::round_cap : agg::butt_cap);
    outline.line_join(stroke.line_join == LineJoin::Round ? agg::round_join : agg::miter_join_revert);
    // Round joins and caps are flattened in path space too, so they need the same scale to stay
    // smooth once the outline is mapped.
    outline.approximation_scale(std::max(axis_scale(t), 1e-3));
    // The transform is applied after stroking, so stroke.width is in path units and scales with t.
    agg::trans_affine mtx = to_agg(t);
    agg::conv_transform<decltype(outline)> mapped(outline, mtx);
    Rasterizer ras;
    prepare(ras, width_, height_, paint);
    ras.add_path(mapped);
    render(data_, width_, height_, ras, paint, t);
}

void PixmapMut::fill_rect(const Rect& rect, const Paint& paint, const Transform& t) {
    // When from_rect gives no path, nothing is drawn.
    if (auto path = PathBuilder::from_rect(rect)) fill_path(*path, paint, FillRule::Winding, t);
}

// The rectangle and the pattern translation share the offset (x, y), so pattern pixel (0, 0) lands
// on the rectangle's top-left corner before t is applied. Anti-aliasing is always on here, so
// fractional edges are blended.
void PixmapMut::draw_pixmap(float x, float y, PixmapRef src, const PixmapPaint& paint, const Transform& t) {
    const auto rect = Rect::from_xywh(x, y, static_cast<float>(src.width()), static_cast<float>(src.height()));
    if (!rect) return;
    Paint p;
    p.shader = Pattern{src, paint.quality, paint.opacity, Transform::from_translate(x, y)};
    p.blend_mode = paint.blend_mode;
    p.anti_alias = true;
    fill_rect(*rect, p, t);
}

std::optional<Pixmap> Pixmap::make(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    // PixelBytes(size) yields zero bytes, which gives the transparent black promised for new
    // pixmaps.
    return Pixmap(PixelBytes(std::size_t{width} * height * 4), width, height);
}

std::optional<Pixmap> Pixmap::from_vec(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    if (bytes.size() != std::size_t{width} * height * 4) return std::nullopt;
    // The vector is moved into PixelBytes, so its heap buffer is taken over.
    return Pixmap(PixelBytes(std::move(bytes)), width, height);
}

}  // namespace raster
