#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Eleven peak and gain-reduction readings that the layers, the effects chain and the block loop
// raise during a process call and the engine adapter takes at its end. Each word holds a float's
// bits and changes only by compare-and-exchange or exchange, so writers and the reader need no lock
// and may sit on different threads. Allocation-free; shared by reference counting, never moved.
namespace qel7d_engine::output {

namespace meter_slot {
inline constexpr std::size_t LAYER1_LEFT = 0, LAYER1_RIGHT = 1;
inline constexpr std::size_t LAYER2_LEFT = 2, LAYER2_RIGHT = 3;
inline constexpr std::size_t FX_IN_LEFT = 4, FX_IN_RIGHT = 5;
inline constexpr std::size_t DYNAMICS_LEFT = 6, DYNAMICS_RIGHT = 7;
inline constexpr std::size_t GAIN_REDUCTION = 8;  // dB, 0 or below
inline constexpr std::size_t OUTPUT_LEFT = 9, OUTPUT_RIGHT = 10;
}  // namespace meter_slot

class MeterBus {
public:
    static constexpr std::size_t SLOTS = 11;

    MeterBus() noexcept;
    MeterBus(const MeterBus&) = delete;
    MeterBus& operator=(const MeterBus&) = delete;

    // Only a finite value above 0 takes part; the slot keeps the larger. An offer that is not
    // larger costs one load. A slot number out of range is ignored.
    void peak(std::size_t slot, float value) noexcept;
    // Only a finite value below 0 takes part; the slot keeps the smaller (the deeper reduction).
    void deepest(std::size_t slot, float value) noexcept;
    // The slot's value, exchanged with 0; 0 for a slot out of range.
    float take(std::size_t slot) noexcept;
    // Every slot back to 0 (engine reset).
    void clear() noexcept;

private:
    std::array<std::atomic<std::uint32_t>, SLOTS> words_;
};

}  // namespace qel7d_engine::output
