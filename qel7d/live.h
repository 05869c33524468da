#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/input/geom.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/editor_widget.h"
#include "platform/raster/pixmap.h"

// The instrument's live views: the layer pages' oscilloscope, drawn as a glowing trace triggered on
// a rising zero crossing, and the dynamics' gain-reduction bar. Editor thread only; they read the
// editor state's copy of the telemetry and never touch the audio side.
namespace qel7d::live {

using ondrel_core::geom::Rect;

inline constexpr std::size_t SCOPE_RING = 4096;
inline constexpr std::size_t SCOPE_WINDOW = 384;  // every 4th of the newest 1533 samples

// The smallest i with 1 ≤ i ≤ min(n − 1, limit) and x[i − 1] ≤ 0 < x[i]; none for n ≤ 1.
std::optional<std::size_t> first_rising_cross(std::span<const float> x, std::size_t limit);
// Where a window's trace starts: the first rising crossing in its first quarter, else the quarter.
std::size_t scope_start(std::span<const float> window);
// Empties `window`; with 1536 samples or more fills it with x[n − 1533 + 4k], k = 0..383.
void scope_window(std::span<const float> samples, std::vector<float>& window);

// The per-pixel glow of a trace at one drawing scale: precomputed distance tables, so a pixel
// costs a distance, two table reads and a blend. Lengths in physical pixels.
class TraceRaster {
public:
    struct Segment {
        float dx, dy;       // direction (end minus start)
        float inv_len2;     // 1 / squared length (0 for a point)
        float top, bottom;  // lowest y − reach, highest y + reach
    };

    // Builds the glow and end-ramp tables for scale `s`.
    void make_glow(float s);
    // Blends one premultiplied pixel towards the trace colour: the glow at distance d scaled by g,
    // then the core (scaled by k) over it.
    void shade(std::uint8_t* pixel, float d, float g, float k) const noexcept;
    // Draws the trace through `points` (physical pixels, x increasing) into the box (physical,
    // already clipped to the pixmap).
    void draw(raster::PixmapMut& pixmap, const ondrel_core::geom::IRect& box, std::span<const raster::Point> points);

    bool built_for(float s) const noexcept { return built_ && scale_ == s; }
    std::uint64_t builds() const noexcept { return builds_; }
    const std::vector<float>& glow() const noexcept { return glow_; }
    const std::vector<float>& ramp() const noexcept { return ramp_; }
    float ramp_offset() const noexcept { return ramp_offset_; }
    float reach() const noexcept { return reach_; }
    float core_radius() const noexcept { return core_radius_; }

private:
    float ramp_at(float v) const noexcept;

    std::vector<float> glow_;
    std::vector<float> ramp_;
    std::vector<raster::Point> points_;
    std::vector<Segment> segments_;
    bool built_ = false;
    float scale_ = 0.0f;
    float ramp_offset_ = 0.0f;
    float reach_ = 0.0f;
    float core_radius_ = 0.0f;
    std::uint64_t builds_ = 0;
};

// The oscilloscope of a layer page: the scope signal follows the layer page shown.
class LayerScope final : public ondrel::widget::EditorWidget {
public:
    LayerScope() : raster_(base::Shared<TraceRaster>::make()) {}

    // --- EditorWidget
    bool update(const ondrel::editor::EditorState& state) override;
    void draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t,
              const ondrel_core::widget::WidgetState&) const override {
        draw(pixmap, rect, t);
    }

    // A new reading of the scope ring (`reads` counts readings with new data): true when the
    // visible trace changed.
    bool take(std::uint64_t reads, std::span<const float> ring);
    // The grid, then the trace. The transform must be a uniform scale plus a translation; a
    // rectangle less than 2 logical pixels high stops.
    void draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t) const;

    const std::vector<float>& trace() const noexcept { return trace_; }
    const base::Shared<TraceRaster>& raster() const noexcept { return raster_; }

private:
    bool read_ = false;
    std::uint64_t reads_ = 0;
    std::vector<float> trace_;
    std::vector<float> window_;
    base::Shared<TraceRaster> raster_;
};

// The dynamics' gain-reduction bar: rises at once, falls at 60 dB per second, full at 20 dB.
class GrMeter final : public ondrel::widget::EditorWidget {
public:
    // --- EditorWidget: the engine's value 0 at the editor's time.
    bool update(const ondrel::editor::EditorState& state) override;
    void draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t,
              const ondrel_core::widget::WidgetState&) const override {
        draw(pixmap, rect, t);
    }
    // `gain_db`: the deepest gain change since the previous reading (0 or negative). True when the
    // shown reduction moved by 0.05 dB or more.
    bool step(double now_ms, float gain_db);
    void draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t) const;

    float reduction() const noexcept { return reduction_; }

private:
    std::optional<double> last_ms_{};
    float reduction_ = 0.0f;
};

// The meters' style and telemetry sources, then the gain-reduction bar (control 192) and the two
// layer scopes (controls 10 and 99).
void install(ondrel::editor::EditorState& state);

}  // namespace qel7d::live
