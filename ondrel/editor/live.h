#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ondrel-bridge/telemetry.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/telemetry.h"

// The editor state's copy of what the engine shows: the triggered scope window, the engine's
// values and frame, the output and engine peaks, and one falling-level meter per meter control.
// Each item carries a generation that moves only when its data changed, so live widgets repaint
// only then and a silent engine repaints nothing. Filled by the editor view's tick from the link's
// telemetry reader; nothing moves while no view ticks. Editor thread only.
namespace ondrel::editor::live {

using ondrel_core::layout::ControlId;

inline constexpr std::size_t SCOPE_WINDOW = 1024;

// A meter as last published: channels seen, level and held peak per channel in dB.
struct MeterReading {
    std::uint32_t channels = 0;
    std::array<float, 2> levels{ondrel_core::telemetry::NEG_INF, ondrel_core::telemetry::NEG_INF};
    std::array<float, 2> peaks{ondrel_core::telemetry::NEG_INF, ondrel_core::telemetry::NEG_INF};
    bool operator==(const MeterReading&) const = default;
};

struct MeterSource {
    std::uint8_t kind = 0;    // 0: the output peaks; anything else: an engine meter pair
    std::uint32_t index = 0;  // the engine pair, 0..3; a larger one reads silence
    ondrel_core::telemetry::Ballistics ballistics{};
    MeterReading reading{};
    std::uint64_t reading_gen = 0;
    ControlId control = 0;
};

class Live {
public:
    Live() = default;
    // One meter source per meter control, in layout order.
    explicit Live(const ondrel_core::layout::Layout& layout);

    MeterSource* meter(ControlId control) noexcept;
    const MeterSource* meter(ControlId control) const noexcept;

    // The telemetry step of one view tick at `now` (ms).
    void read(ondrel_bridge::telemetry::TelemetryReader& reader, double now);

    std::optional<double> scope_time;
    std::vector<float> scope;  // the triggered window, SCOPE_WINDOW samples once filled
    std::vector<MeterSource> meters;
    std::unique_ptr<std::array<float, ondrel_bridge::telemetry::SCOPE_LEN>> ring =
        std::make_unique<std::array<float, ondrel_bridge::telemetry::SCOPE_LEN>>();  // oldest first
    std::vector<std::uint32_t> frame;
    ondrel_core::telemetry::Scope scope_style = ondrel_core::telemetry::Scope::make_default();  // samples unused
    ondrel_core::telemetry::MeterStyle meter_style{};
    std::uint64_t scope_gen = 0;    // a new window
    std::uint64_t scope_reads = 0;  // the ring was read with new data
    ondrel_bridge::telemetry::Peaks peaks{};
    std::array<ondrel_bridge::telemetry::MeterPair, ondrel_bridge::telemetry::METER_PAIRS> engine_pairs{};
    std::array<float, ondrel_bridge::telemetry::VALUE_COUNT> values{};
    std::uint64_t values_gen = 0;
    std::uint64_t frame_gen = 0;

private:
    std::optional<std::uint32_t> ring_counter_;  // the write counter `ring` was copied at
};

}  // namespace ondrel::editor::live
