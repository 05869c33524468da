#include "ondrel-core/compositor.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/assets.h"
#include "ondrel-core/messages.h"
#include "ondrel-core/text.h"
#include "platform/raster/blit.h"

namespace ondrel_core::compositor {

namespace {

using ::raster::PixmapMut;
using ::raster::Transform;

// Badge constants are in logical units, scaled with everything else by the canvas transform.
constexpr float BADGE_SIZE = 1.5f;  // block-font cell
constexpr float BADGE_HEIGHT = 13.5f;
constexpr float BADGE_MARGIN = 4.0f;

// b lies inside a (b non-empty).
bool contains(const IRect& a, const IRect& b) noexcept {
    // The far edges are computed in 64 bits so x + w cannot overflow int32.
    const auto a_x1 = std::int64_t{a.x} + a.w, a_y1 = std::int64_t{a.y} + a.h;
    return b.x >= a.x && b.y >= a.y && std::int64_t{b.x} + b.w <= a_x1 && std::int64_t{b.y} + b.h <= a_y1;
}

// Rounds the scaled side and never returns less than 1. For example, a side of 0.2 at scale 1
// rounds to 0 and is raised to 1.
std::int32_t frame_side(float logical, float scale) noexcept {
    return std::max(base::round_to<std::int32_t>(logical * scale), std::int32_t{1});
}

// Sign-extends before widening, so -1 becomes all ones rather than 0xFFFFFFFF.
std::uint64_t widen(std::int32_t v) noexcept { return static_cast<std::uint64_t>(std::int64_t{v}); }

// The rectangle in the raster's terms, relative to the origin (dx, dy).
::raster::PixelRect pixels_of(const IRect& r, std::int32_t dx = 0, std::int32_t dy = 0) noexcept {
    return {r.x - dx, r.y - dy, r.w, r.h};
}

// Only ever grows, so the paint and dim buffers are reused across renders without shrinking.
void grow(std::vector<std::uint8_t>& buf, std::size_t bytes) {
    if (buf.size() < bytes) buf.resize(bytes, 0);
}

}  // namespace

Compositor::Compositor(const layout::Layout& layout, std::vector<widget::BoxedWidget> widgets)
    : layout_(&layout), widgets_(std::move(widgets)) {}

Compositor::~Compositor() = default;

Compositor Compositor::with_widgets(const layout::Layout& layout, std::vector<widget::BoxedWidget> widgets) {
    // Widgets pair with controls by index, so the counts must match.
    if (widgets.size() != layout.controls.size()) base::stop(messages::ONE_WIDGET_PER_CONTROL);
    Compositor c(layout, std::move(widgets));
    // A new compositor starts at scale 1; set_scale resizes the frame later.
    c.frame_w_ = frame_side(layout.width, 1.0f);
    c.frame_h_ = frame_side(layout.height, 1.0f);
    const std::size_t groups = layout.page_groups.size();
    c.shown_.assign(groups, 0);
    c.crops_.resize(groups);
    c.pages_.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const auto& pages = layout.page_groups[g].pages;
        c.crops_[g].resize(pages.size());
        c.pages_[g].reserve(pages.size());
        // One raster source per page image, so pages_[g][p] matches layout page p of group g.
        for (const auto& png : pages) c.pages_[g].emplace_back(png, ::raster::Color::transparent());
    }
    // Regions are needed before the first render. The whole frame is pending so the first render
    // paints everything.
    c.compute_regions();
    c.pending_.push_back({0, 0, c.frame_w_, c.frame_h_});
    return c;
}

// --- Queries

IRect Compositor::physical(ControlId control) const {
    if (control >= layout_->controls.size()) base::stop(messages::CONTROL_INDEX);
    return layout_->controls[control].rect.to_physical(scale_);
}

bool Compositor::will_draw(ControlId control) const {
    const IRect r = physical(control);
    // A control on a page that is not shown never draws; otherwise it draws only if some pending
    // rectangle meets it.
    if (!layout::is_shown(layout_->controls[control], shown_)) return false;
    return std::any_of(pending_.begin(), pending_.end(), [&](const IRect& p) { return p.intersects(r); });
}

// Returns the pending count with an order-dependent hash of the rectangles, so a caller can
// compare two marks to see whether pending damage changed.
std::pair<std::size_t, std::uint64_t> Compositor::damage_mark() const noexcept {
    std::uint64_t hash = 0;
    for (const IRect& r : pending_) {
        hash = hash * 31 + (widen(r.x) ^ (widen(r.y) << 16) ^ (widen(r.w) << 32) ^ (widen(r.h) << 48));
    }
    return {pending_.size(), hash};
}

Rect Compositor::badge_rect(std::string_view text) const noexcept {
    // The badge sits at the bottom-left, its width 6 plus the text's width. For example, a layout
    // 440 high puts its top at 440 - 4 - 13.5 = 422.5.
    const float w = 6.0f + text::width(text, BADGE_SIZE);
    return {BADGE_MARGIN, layout_->height - BADGE_MARGIN - BADGE_HEIGHT, w, BADGE_HEIGHT};
}

IRect Compositor::to_frame(const Rect& logical) const noexcept { return logical.to_physical(scale_); }

// Clips to the frame in 64-bit arithmetic. For example, {-10, 5, 30, 20} in a 100x100 frame
// becomes {0, 5, 20, 20}; a rectangle wholly outside gives nullopt.
std::optional<IRect> Compositor::clip(IRect r) const noexcept {
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w, frame_w_);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h, frame_h_);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return IRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                 static_cast<std::int32_t>(y1 - y0)};
}

void Compositor::compute_regions() {
    regions_.clear();
    // A group whose region falls off the frame keeps a nullopt entry, so regions_ stays indexed by
    // group.
    for (const auto& group : layout_->page_groups) regions_.push_back(clip(to_frame(group.region)));
}

// --- Damage

void Compositor::damage(IRect rect) {
    // Damage off the frame is ignored. A rectangle inside a pending one adds nothing, and pending
    // ones inside the new rectangle are replaced by it.
    const auto clipped = clip(rect);
    if (!clipped) return;
    const IRect r = *clipped;
    if (std::any_of(pending_.begin(), pending_.end(), [&](const IRect& p) { return contains(p, r); })) return;
    std::erase_if(pending_, [&](const IRect& p) { return contains(r, p); });
    pending_.push_back(r);
}

void Compositor::damage_all() {
    // Everything is replaced by one frame-sized rectangle, which contains any other.
    pending_.clear();
    pending_.push_back({0, 0, frame_w_, frame_h_});
}

void Compositor::damage_control(ControlId control) {
    const IRect r = physical(control);
    // An overlay hides the control when the control lies inside its opaque rectangle shrunk by one
    // pixel all round. A control that reaches the overlay's edge pixels is still repainted.
    const auto hides = [&](const Overlay& o) {
        const auto opaque = o.opaque();
        if (!opaque) return false;
        const IRect p = to_frame(*opaque);
        if (p.w <= 2 || p.h <= 2) return false;
        return contains(IRect{p.x + 1, p.y + 1, p.w - 2, p.h - 2}, r);
    };
    for (const auto& o : overlays_) {
        if (hides(*o)) return;
    }
    if (top_ && hides(*top_)) return;
    damage(r);
}

// --- Pages, scale, badge

void Compositor::show_page(std::uint16_t group, std::uint16_t page) {
    if (group >= layout_->page_groups.size()) base::stop(messages::GROUP_INDEX);
    if (page >= layout_->page_groups[group].pages.size()) {
        base::stop(fmt::format(fmt::runtime(messages::NO_SUCH_PAGE), group, page));
    }
    // Reshowing the page already shown damages nothing.
    if (shown_[group] == page) return;
    shown_[group] = page;
    damage(to_frame(layout_->page_groups[group].region));
}

void Compositor::set_scale(float scale) {
    scale_ = scale;
    // Crops were cut at the old scale, so all are dropped and rebuilt on demand by render.
    for (auto& group : crops_) {
        for (auto& crop : group) crop.reset();
    }
    frame_w_ = frame_side(layout_->width, scale);
    frame_h_ = frame_side(layout_->height, scale);
    compute_regions();
    damage_all();
    // The next render cuts every shown page anew: their images decode meanwhile.
    for (std::size_t g = 0; g < pages_.size(); ++g) {
        if (shown_[g] < pages_[g].size()) pages_[g][shown_[g]].prefetch(scale);
    }
}

void Compositor::set_badge(std::optional<std::string> text) {
    // An unchanged badge damages nothing. Otherwise both the old and the new area are damaged,
    // since their widths can differ.
    if (text == badge_) return;
    if (badge_) damage(to_frame(badge_rect(*badge_)));
    badge_ = std::move(text);
    if (badge_) damage(to_frame(badge_rect(*badge_)));
}

// --- Overlays

void Compositor::set_top(BoxedOverlay overlay) {
    // Both the old and the new top overlay areas are damaged, so uncovered pixels repaint too.
    if (top_) damage(to_frame(top_->rect()));
    if (overlay) damage(to_frame(overlay->rect()));
    top_ = std::move(overlay);
}

void Compositor::set_overlays(std::vector<BoxedOverlay> overlays) {
    for (const auto& o : overlays_) damage(to_frame(o->rect()));
    for (const auto& o : overlays) {
        if (o) damage(to_frame(o->rect()));
    }
    // Nulls are removed after damage is taken, so overlays_ never holds null; paint_overlays and
    // damage_control dereference every entry.
    std::erase(overlays, nullptr);
    overlays_ = std::move(overlays);
}

void Compositor::push_overlay(BoxedOverlay overlay) {
    if (!overlay) return;
    damage(to_frame(overlay->rect()));
    overlays_.push_back(std::move(overlay));
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    // The overlay is moved out before pop_back so its rect can still be read for the damage.
    const BoxedOverlay last = std::move(overlays_.back());
    overlays_.pop_back();
    damage(to_frame(last->rect()));
}

// --- Repainting

bool Compositor::merge_under(const Overlay& overlay) {
    const IRect area = to_frame(overlay.rect());
    std::size_t hits = 0;
    IRect bounds{};
    for (const IRect& p : pending_) {
        if (!p.intersects(area)) continue;
        bounds = hits == 0 ? p : bounds.union_with(p);
        ++hits;
    }
    if (hits < 2) return false;
    std::erase_if(pending_, [&](const IRect& p) { return p.intersects(area); });
    damage(bounds);
    return true;
}

void Compositor::prepare() {
    const std::uint64_t generation = assets::generation();
    for (std::size_t g = 0; g < crops_.size(); ++g) {
        for (std::size_t page = 0; page < crops_[g].size(); ++page) {
            auto& crop = crops_[g][page];
            if (!crop || !crop->provisional || crop->generation == generation) continue;
            crop.reset();
            // A dropped crop of a shown page queues its group's region so render cuts and paints
            // it again.
            if (g < shown_.size() && shown_[g] == page && g < regions_.size() && regions_[g]) {
                pending_.push_back(*regions_[g]);
            }
        }
    }
    // Merging matters only when there is an overlay and at least two rectangles.
    if ((overlays_.empty() && !top_) || pending_.size() < 2) return;
    // Each merge removes at least two rectangles and adds at most one, so this ends.
    for (;;) {
        bool merged = false;
        // merge_under is written first so the || never skips a call.
        for (const auto& o : overlays_) merged = merge_under(*o) || merged;
        if (top_) merged = merge_under(*top_) || merged;
        if (!merged || pending_.size() < 2) break;
    }
}

void Compositor::build_crop(std::size_t g) {
    const std::size_t page = shown_[g];
    auto& rasters = pages_[g];
    if (page >= rasters.size()) return;  // a group without images has nothing to cut
    // Every page of the group is asked for at this scale, not only the shown one.
    for (const auto& r : rasters) r.want(scale_);
    const ::raster::Pixmap& image = rasters[page].faceplate(scale_);
    if (!regions_[g]) base::stop(messages::REGION_ON_FACEPLATE);
    const IRect region = *regions_[g];
    // The region must lie within the page image, as it is copied out pixel for pixel.
    if (std::int64_t{region.x} + region.w > image.width() || std::int64_t{region.y} + region.h > image.height()) {
        base::stop(messages::IMAGE_BELOW_FRAME);
    }
    auto pixels = ::raster::Pixmap::make(static_cast<std::uint32_t>(region.w), static_cast<std::uint32_t>(region.h));
    if (!pixels) base::stop(messages::REGION_NOT_EMPTY);
    ::raster::copy_pixels(pixels->as_mut(), 0, 0, image.as_ref(), pixels_of(region));
    crops_[g][page] = Crop{rasters[page].is_stand_in(scale_), assets::generation(), std::move(*pixels)};
}

std::span<const IRect> Compositor::render(PixmapMut& target, raster::RasterSource& faceplate,
                                          std::span<const WidgetState> states) {
    // The target must match the frame size exactly, and there must be one widget state per widget.
    if (std::int64_t{target.width()} != frame_w_ || std::int64_t{target.height()} != frame_h_) {
        base::stop(messages::RENDER_TARGET);
    }
    if (states.size() != widgets_.size()) base::stop(messages::ONE_STATE_PER_CONTROL);
    painted_.clear();
    prepare();
    // With nothing pending, the returned span is empty and no crop or faceplate is fetched.
    if (pending_.empty()) return painted_;
    for (std::size_t g = 0; g < crops_.size(); ++g) {
        // Only the shown page of each group gets a crop cut; other pages stay empty until shown.
        if (shown_[g] < crops_[g].size() && !crops_[g][shown_[g]]) build_crop(g);
    }
    const ::raster::Pixmap& face = faceplate.faceplate(scale_);
    if (std::int64_t{face.width()} < frame_w_ || std::int64_t{face.height()} < frame_h_) {
        base::stop(messages::IMAGE_BELOW_FRAME);
    }
    std::optional<Rect> badge;
    if (badge_) badge = badge_rect(*badge_);
    // After the swap, pending_ holds the previous painted_ contents, hence the clear. The returned
    // span refers to painted_ and stays valid until the next render.
    std::swap(painted_, pending_);
    pending_.clear();
    for (const IRect& r : painted_) paint(r, target, face, states, badge);
    return painted_;
}

// A damaged rectangle is painted layer by layer, bottom first, each layer only where it meets
// the rectangle.
void Compositor::paint(const IRect& r, PixmapMut& target, const ::raster::Pixmap& face,
                       std::span<const WidgetState> states, const std::optional<Rect>& badge) {
    // Layers go faceplate and crops, widgets, badge, then overlays, so each later one covers the
    // earlier.
    Canvas canvas = canvas_for(r, target);
    paint_artwork(canvas, face);
    paint_widgets(canvas, states);
    if (badge) paint_badge(canvas, *badge);
    paint_overlays(canvas);
    if (!canvas.in_place) {
        ::raster::copy_pixels(target, r.x, r.y, canvas.pixels.as_ref(), pixels_of(r, canvas.area.x, canvas.area.y));
    }
}

Compositor::Canvas Compositor::canvas_for(const IRect& r, PixmapMut& target) {
    // One pixel of margin gives anti-aliased edges their neighbours; only `r` is copied out.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{r.x} - 1, 0);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{r.y} - 1, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w + 1, frame_w_);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h + 1, frame_h_);
    if (x1 <= x0 || y1 <= y0) base::stop(messages::DAMAGE_ON_FRAME);
    const auto bw = static_cast<std::size_t>(x1 - x0), bh = static_cast<std::size_t>(y1 - y0);
    const IRect area{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(bw),
                     static_cast<std::int32_t>(bh)};
    const std::size_t bytes = bw * bh * 4;
    // A rectangle as wide as the frame with no margin left after clipping is painted in place:
    // its rows are contiguous in the target and nothing around it can be touched.
    const bool in_place = area == r && r.x == 0 && r.w == frame_w_;
    std::span<std::uint8_t> buf;
    if (in_place) {
        // The in-place buffer starts at row r.y of the target, which here is 0.
        buf = target.data().subspan(static_cast<std::size_t>(r.y) * target.width() * 4, bytes);
    } else {
        grow(paint_buf_, bytes);
        buf = {paint_buf_.data(), bytes};
    }
    auto pixels = PixmapMut::from_bytes(buf, static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh));
    if (!pixels) base::stop(messages::DAMAGE_NON_EMPTY);
    // Maps logical coordinates to the canvas: scale first, then shift so the area's corner is (0,
    // 0).
    const Transform t =
        Transform::from_row(scale_, 0.0f, 0.0f, scale_, static_cast<float>(-x0), static_cast<float>(-y0));
    return {area, *pixels, t, in_place};
}

// The page crops over the faceplate. Faceplate pixels that the first crop will cover anyway are
// not copied.
void Compositor::paint_artwork(Canvas& canvas, const ::raster::Pixmap& face) const {
    const IRect& area = canvas.area;
    // The loop bound is the smallest of the three per-group vectors so no index can run past any
    // of them.
    const std::size_t groups = std::min({shown_.size(), regions_.size(), crops_.size()});
    const auto crop_part = [&](std::size_t g) -> std::optional<IRect> {
        if (!regions_[g] || shown_[g] >= crops_[g].size() || !crops_[g][shown_[g]]) return std::nullopt;
        return regions_[g]->intersect(area);
    };
    std::optional<IRect> covered;
    // The faceplate is skipped only under the first group's crop that meets the area; other crops
    // paint over faceplate pixels.
    for (std::size_t g = 0; g < groups && !covered; ++g) covered = crop_part(g);
    ::raster::copy_pixels_around(canvas.pixels, 0, 0, face.as_ref(), pixels_of(area),
                                 covered ? pixels_of(*covered) : ::raster::PixelRect{});
    for (std::size_t g = 0; g < groups; ++g) {
        const auto part = crop_part(g);
        if (!part) continue;
        const ::raster::Pixmap& crop = crops_[g][shown_[g]]->pixels;
        ::raster::copy_pixels(canvas.pixels, part->x - area.x, part->y - area.y, crop.as_ref(),
                              pixels_of(*part, regions_[g]->x, regions_[g]->y));
    }
}

// The shown controls' widgets. A dimmed one that does not draw itself dimmed is mixed with what
// lay beneath it.
void Compositor::paint_widgets(Canvas& canvas, std::span<const WidgetState> states) {
    const std::size_t controls = std::min(widgets_.size(), layout_->controls.size());
    for (std::size_t i = 0; i < controls; ++i) {
        const layout::Control& control = layout_->controls[i];
        if (!layout::is_shown(control, shown_)) continue;
        // Controls outside the canvas are skipped before their state index is checked.
        const auto part = to_frame(control.rect).intersect(canvas.area);
        if (!part) continue;
        if (control.id >= states.size()) base::stop(messages::STATE_INDEX);
        const WidgetState& state = states[control.id];
        widget::Widget& w = *widgets_[i];
        // A widget that is not dimmed, or dims itself, draws directly. Otherwise the pixels under
        // its part are saved first and mixed back over its drawing at DIMMED_STRENGTH.
        if (state.dimmed == 0 || w.draws_dimmed()) {
            w.draw(canvas.pixels, control.rect, canvas.t, state);
            continue;
        }
        const auto pw = static_cast<std::uint32_t>(part->w), ph = static_cast<std::uint32_t>(part->h);
        const std::size_t bytes = std::size_t{pw} * ph * 4;
        grow(dim_buf_, bytes);
        auto beneath = PixmapMut::from_bytes({dim_buf_.data(), bytes}, pw, ph);
        if (!beneath) base::stop(messages::DAMAGE_NON_EMPTY);
        const ::raster::PixelRect local = pixels_of(*part, canvas.area.x, canvas.area.y);
        ::raster::copy_pixels(*beneath, 0, 0, canvas.pixels.as_ref(), local);
        w.draw(canvas.pixels, control.rect, canvas.t, state);
        ::raster::mix_pixels(canvas.pixels, local, beneath->as_ref(), DIMMED_STRENGTH);
    }
}

void Compositor::paint_badge(Canvas& canvas, const Rect& badge) const {
    if (!badge_ || !to_frame(badge).intersects(canvas.area)) return;
    if (const auto box = ::raster::Rect::from_xywh(badge.x, badge.y, badge.w, badge.h)) {
        // A black box with alpha 200 behind the text; from_xywh can fail, and then only the text
        // is drawn.
        canvas.pixels.fill_rect(*box, ::raster::Paint::solid(::raster::Color::from_rgba8(0, 0, 0, 200)), canvas.t);
    }
    text::draw(canvas.pixels, *badge_, ::raster::Color::from_rgba8(230, 230, 230, 255), canvas.t, 7.0f, badge.y + 3.0f,
               BADGE_SIZE);
}

void Compositor::paint_overlays(Canvas& canvas) {
    const auto draw = [&](Overlay& o) {
        // Overlays that miss the canvas area are not drawn at all.
        if (to_frame(o.rect()).intersects(canvas.area)) o.draw(canvas.pixels, canvas.t);
    };
    for (const auto& o : overlays_) draw(*o);
    if (top_) draw(*top_);
}

}  // namespace ondrel_core::compositor
