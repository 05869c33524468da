#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/widget.h"

// The widgets that show what the engine does: a segmented two-column level meter with peak hold and
// an oscilloscope trace, plus the meter's falling-level ballistics and the scope's trigger. Levels
// are dB relative to full scale (−∞ for silence); times are milliseconds on the editor's clock.
// Their data are shared with whoever feeds them; editor thread only.
namespace ondrel_core::telemetry {

using ::raster::Color;
using widget::Rect;
using widget::WidgetState;

inline constexpr float NEG_INF = -std::numeric_limits<float>::infinity();

struct ColourStop {
    float db = 0.0f;
    Color colour;
};

struct MeterStyle {
    Color background = Color::from_rgba8(20, 18, 19, 255);  // unlit segments mix toward it
    double hold_ms = 1500.0;
    float floor_db = -48.0f;
    float ceiling_db = 6.0f;
    float gap = 1.0f;  // logical, between segments and between the columns
    std::array<ColourStop, 3> stops{ColourStop{-18.0f, Color::from_rgba8(47, 196, 75, 255)},
                                    ColourStop{-6.0f, Color::from_rgba8(242, 165, 26, 255)},
                                    ColourStop{0.0f, Color::from_rgba8(226, 38, 46, 255)}};
    float unlit_mix = 0.18f;
    float fall_db_per_s = 24.0f;
    float peak_fall_db_per_s = 24.0f;
    std::uint16_t segments = 27;  // per column

    // Lit colour at a level: the stops' colours, interpolated between neighbouring stops.
    Color colour_at(float db) const noexcept;
    // An unlit segment: unlit_mix of the lit colour over the background.
    Color unlit_at(float db) const noexcept;
};

// What the feeder writes for a meter: 0 to 2 channels, level and held peak per channel in dB.
struct MeterLevels {
    std::uint32_t channels = 0;
    std::array<float, 2> level{NEG_INF, NEG_INF};
    std::array<float, 2> peak{NEG_INF, NEG_INF};
};

class Meter final : public widget::Widget {
public:
    static Meter make_default();

    // --- Widget (the state is not used)
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

    base::Shared<MeterLevels> levels = base::Shared<MeterLevels>::make();
    MeterStyle style;
};

// The falling level and held peak of one meter.
class Ballistics {
public:
    // Advances to `now` with new linear peaks; true when the meter must be redrawn (the channels
    // seen grew, or a level or peak moved by 0.05 dB or more, to or from −∞ included).
    bool update(std::uint32_t channels, std::array<float, 2> peaks, const MeterStyle& style, double now);

    std::uint32_t channels_seen() const noexcept { return channels_seen_; }
    std::array<float, 2> level() const noexcept { return level_; }
    std::array<float, 2> peak() const noexcept { return peak_; }

private:
    bool started_ = false;
    double last_ = 0.0;
    std::uint32_t channels_seen_ = 0;  // never decreases
    std::array<float, 2> level_{NEG_INF, NEG_INF};
    std::array<float, 2> peak_{NEG_INF, NEG_INF};
    std::array<double, 2> peak_time_{0.0, 0.0};
};

// Where a trace window of `window` samples should start: the last rising zero crossing after a dip
// below −threshold, else len − window; 0 when the samples do not exceed the window.
std::size_t trigger(std::span<const float> samples, std::size_t window, float threshold) noexcept;

struct Baseline {
    Color colour;
    float width = 1.0f;
};

class Scope final : public widget::Widget {
public:
    static Scope make_default();

    // --- Widget (the state is not used). A negative or NaN limit stops the program.
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

    std::optional<Baseline> baseline;  // a centre line over the trace
    Color colour = Color::from_rgba8(226, 38, 46, 255);
    double interval_ms = 0.0;  // the editor reads new data at most this often
    float limit = 1.0f;        // samples clamp to ±limit, the trace's full height
    float trigger_level = 0.01f;
    float width = 1.0f;                                                                   // logical line width
    base::Shared<std::vector<float>> samples = base::Shared<std::vector<float>>::make();  // oldest first
};

}  // namespace ondrel_core::telemetry
