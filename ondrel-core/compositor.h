#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/input/widget_state.h"
#include "ondrel-core/raster.h"
#include "ondrel-core/widget.h"
#include "platform/raster/pixmap.h"

// The editor's software compositor: one widget per faceplate control, the overlays above them,
// the shown page of every page group with cached crops of the page images, an optional build
// badge, and the damage not yet painted. `render` repaints exactly the damaged rectangles of the
// caller's frame and reports them, so the window presents only those. Everything it is given is
// logical (faceplate pixels); damage, crops and the frame are physical (logical × scale). Owned by
// the editor view on the editor's thread; not shared. Broken caller invariants stop the program
// with the fixed messages of messages.h.
namespace ondrel_core::compositor {

using geom::IRect;
using geom::Rect;
using layout::ControlId;
using widget::WidgetState;

// Something drawn above the widgets: an open panel, the tooltip.
class Overlay {
public:
    virtual ~Overlay() = default;
    // The logical rectangle the overlay may paint.
    virtual Rect rect() const = 0;
    // Paints in logical coordinates; `t` maps them to the pixmap.
    virtual void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) = 0;
    // A logical rectangle the overlay hides completely, if any.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
};

using BoxedOverlay = std::unique_ptr<Overlay>;

// A dimmed widget shows at this strength, in 1/256, over what lay beneath it.
inline constexpr std::uint32_t DIMMED_STRENGTH = 102;

class Compositor {
public:
    // One widget per control of `layout` (a static layout that outlives the compositor), in
    // ControlId order. Scale 1, every page 0, the whole frame damaged.
    static Compositor with_widgets(const layout::Layout& layout, std::vector<widget::BoxedWidget> widgets);

    // --- Queries
    std::pair<std::int32_t, std::int32_t> frame_size() const noexcept { return {frame_w_, frame_h_}; }
    float scale() const noexcept { return scale_; }
    std::span<const std::uint16_t> shown_pages() const noexcept { return shown_; }
    std::span<const IRect> pending() const noexcept { return pending_; }
    // Whether the next render paints the control: shown, and under pending damage.
    bool will_draw(ControlId control) const;
    // (count, hash) of the pending rectangles, to tell whether damage changed.
    std::pair<std::size_t, std::uint64_t> damage_mark() const noexcept;
    // The control's physical rectangle at the current scale.
    IRect physical(ControlId control) const;
    // The badge's logical rectangle for a text.
    Rect badge_rect(std::string_view text) const noexcept;

    // --- Damage (physical)
    // Clipped to the frame; dropped when empty or already covered; absorbs what it covers.
    void damage(IRect rect);
    void damage_all();
    // Damages the control unless an overlay's opaque rectangle hides it completely.
    void damage_control(ControlId control);

    // --- Pages, scale, badge
    void show_page(std::uint16_t group, std::uint16_t page);
    // Drops every crop, resizes the frame and damages all of it; the shown pages' images start
    // decoding for the next render.
    void set_scale(float scale);
    void set_badge(std::optional<std::string> text);

    // --- Overlays (each change damages the rectangles it uncovers or covers)
    void set_top(BoxedOverlay overlay);  // null: no top overlay
    void set_overlays(std::vector<BoxedOverlay> overlays);
    void push_overlay(BoxedOverlay overlay);
    void pop_overlay();

    // --- Repainting
    // Settles damage: expires stale provisional crops and merges damage under each overlay.
    void prepare();
    // Paints the damaged rectangles into `target` (frame_size) from the faceplate, the page crops,
    // the widgets (one state per control), the badge and the overlays; returns what it painted,
    // valid until damage next changes.
    std::span<const IRect> render(::raster::PixmapMut& target, raster::RasterSource& faceplate,
                                  std::span<const WidgetState> states);

    Compositor(Compositor&&) noexcept = default;
    Compositor& operator=(Compositor&&) noexcept = default;
    ~Compositor();

private:
    struct Crop {
        bool provisional = false;
        std::uint64_t generation = 0;  // the asset generation a provisional crop was made at
        ::raster::Pixmap pixels;       // the region clipped to the frame
    };

    Compositor(const layout::Layout& layout, std::vector<widget::BoxedWidget> widgets);
    IRect to_frame(const Rect& logical) const noexcept;
    std::optional<IRect> clip(IRect r) const noexcept;
    void compute_regions();
    bool merge_under(const Overlay& overlay);
    void build_crop(std::size_t group);
    // One damaged rectangle while it is painted: `area` is the rectangle with a pixel of margin,
    // clipped to the frame; `pixels` are its own (the frame's rows or scratch memory); `t` maps
    // logical coordinates into them.
    struct Canvas {
        IRect area;
        ::raster::PixmapMut pixels;
        ::raster::Transform t;
        bool in_place;
    };
    void paint(const IRect& rect, ::raster::PixmapMut& target, const ::raster::Pixmap& face,
               std::span<const WidgetState> states, const std::optional<Rect>& badge);
    Canvas canvas_for(const IRect& rect, ::raster::PixmapMut& target);
    void paint_artwork(Canvas& canvas, const ::raster::Pixmap& face) const;
    void paint_widgets(Canvas& canvas, std::span<const WidgetState> states);
    void paint_badge(Canvas& canvas, const Rect& badge) const;
    void paint_overlays(Canvas& canvas);

    const layout::Layout* layout_;
    std::vector<widget::BoxedWidget> widgets_;
    std::vector<IRect> pending_;
    std::vector<IRect> painted_;
    std::vector<std::uint8_t> paint_buf_;  // grow only
    std::vector<std::uint8_t> dim_buf_;    // grow only
    std::vector<BoxedOverlay> overlays_;   // bottom first
    BoxedOverlay top_;
    std::vector<std::uint16_t> shown_;
    std::vector<std::optional<IRect>> regions_;
    std::vector<std::vector<std::optional<Crop>>> crops_;     // [group][page]
    std::vector<std::vector<raster::EmbeddedRaster>> pages_;  // [group][page]
    std::optional<std::string> badge_;
    std::int32_t frame_w_ = 1;
    std::int32_t frame_h_ = 1;
    float scale_ = 1.0f;
};

}  // namespace ondrel_core::compositor
