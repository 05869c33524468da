#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel7d/engine/output/oversampler.h"

// One layer's output: brings the oversampled stereo block down to the host rate, delays the 2x path
// by 4 frames so that it lines up with the 4x path (8x lags both by 2 frames), fades across a
// factor change instead of clicking, and stops filtering a layer that has been silent for 128
// frames. Built on the main thread; everything else runs on the audio thread, allocation-free.
namespace qel7d_engine::output {

class OutputStage {
public:
    // Host-rate frames a layer must have been silent before the gate closes.
    static constexpr std::uint64_t SILENCE_FRAMES = 128;
    static constexpr std::size_t DELAY_2X = 4;

    // fade_len = sample_rate x 0.0050000004 (just above 5 ms) truncated: 240 at 48 kHz, 220 at
    // 44.1 kHz; 0 for a rate that is not a positive number.
    explicit OutputStage(float sample_rate) noexcept;

    // Called at the start of every block with the layer's factor. The first call after creation or
    // reset only takes it; a different factor later clears the filters and the 2x delay and fades
    // from the last output into the new path over fade_len frames; the same factor does nothing.
    void on_os_change(std::size_t factor) noexcept;

    // n = the shorter destination's length; each source holds n x factor samples at the
    // oversampled rate. silent: the layer had no active voice for this block.
    void decimate_block(std::span<const float> src_left, std::span<const float> src_right, std::span<float> dst_left,
                        std::span<float> dst_right, std::size_t factor, bool silent) noexcept;

    // The decimators' AVX2 steps on or off (the same bits); on where the processor has AVX2.
    void set_wide(bool wide) noexcept {
        left_.set_wide(wide);
        right_.set_wide(wide);
    }

    // Forgets the factor (the next one is taken without a fade) and clears all state.
    void reset() noexcept;

    std::size_t factor() const noexcept { return factor_; }
    bool initialized() const noexcept { return initialized_; }
    std::size_t fade_len() const noexcept { return fade_len_; }
    std::size_t fade_left() const noexcept { return fade_left_; }
    std::uint64_t silent_run() const noexcept { return silent_run_; }

private:
    void clear_delays() noexcept;

    Oversampler left_;
    Oversampler right_;
    bool in_step_ = false;  // the last block was mono: right_ stands for left_'s state, not its own
    std::uint64_t silent_run_ = 0;
    std::size_t factor_ = 1;
    std::size_t fade_left_ = 0;
    std::size_t fade_len_ = 0;
    std::array<float, DELAY_2X> delay_left_{};
    std::array<float, DELAY_2X> delay_right_{};
    std::size_t delay_pos_ = 0;
    float last_left_ = 0.0f;
    float last_right_ = 0.0f;
    float hold_left_ = 0.0f;
    float hold_right_ = 0.0f;
    bool initialized_ = false;
};

}  // namespace qel7d_engine::output
