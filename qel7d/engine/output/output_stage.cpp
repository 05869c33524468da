/*
 * Each block, on_os_change should come first with the layer's factor, so that a change can arm the
 * fade from the last outputs before decimate_block runs. decimate_block then passes each channel
 * through its Oversampler, skips the right one when both carry the same samples, delays the 2x
 * path through a 4-frame ring, and blends from the held values into the new path. Silent blocks
 * are counted, and after 128 silent frames they give zeros without filtering.
 */
#include "qel7d/engine/output/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "base/numbers.h"

namespace qel7d_engine::output {

namespace {

// What exchanging each sample with delay[pos] and moving pos on by one (mod 4) gives, as moves of
// whole runs: the four held samples come out first, the block follows four places later, and its
// last four stay held.
void delay_through(std::span<float> x, std::array<float, OutputStage::DELAY_2X>& delay, std::size_t pos) noexcept {
    constexpr std::size_t D = OutputStage::DELAY_2X;
    const std::size_t n = x.size();
    // Blocks shorter than the delay take the plain per-sample swap. For example D 4, n 6, pos 1: x
    // becomes delay[1], delay[2], delay[3], delay[0], x0, x1, and x2..x5 go to delay[3], delay[0],
    // delay[1], delay[2], which the next call (pos 3) reads back in order.
    if (n < D) {
        for (std::size_t i = 0; i < n; ++i) std::swap(x[i], delay[(pos + i) % D]);
        return;
    }
    std::array<float, D> held, last;
    for (std::size_t k = 0; k < D; ++k) held[k] = delay[(pos + k) % D];
    std::copy_n(x.data() + n - D, D, last.data());
    // The source and destination overlap with the destination to the right, so the copy has to run
    // backward.
    std::copy_backward(x.data(), x.data() + n - D, x.data() + n);
    std::copy_n(held.data(), D, x.data());
    for (std::size_t k = 0; k < D; ++k) delay[(pos + n - D + k) % D] = last[k];
}

}  // namespace

OutputStage::OutputStage(float sample_rate) noexcept
    : fade_len_(base::sat_cast<std::size_t>(sample_rate * 0.0050000004f)) {}

void OutputStage::on_os_change(std::size_t factor) noexcept {
    if (!initialized_) {
        factor_ = factor;
        initialized_ = true;
        return;
    }
    if (factor == factor_) return;
    left_.reset();
    right_.reset();
    clear_delays();
    factor_ = factor;
    // The fade starts from the old path's last outputs.
    hold_left_ = last_left_;
    hold_right_ = last_right_;
    fade_left_ = fade_len_;
}

void OutputStage::decimate_block(std::span<const float> src_left, std::span<const float> src_right,
                                 std::span<float> dst_left, std::span<float> dst_right, std::size_t factor,
                                 bool silent) noexcept {
    const std::size_t n = std::min(dst_left.size(), dst_right.size());
    dst_left = dst_left.first(n);
    dst_right = dst_right.first(n);

    bool gated = false;
    if (silent) {
        // The run counted before this block decides the gate, so the block that crosses 128 is
        // still filtered. With 64-frame blocks the third silent block is the first one gated.
        gated = silent_run_ >= SILENCE_FRAMES;
        // The add saturates, so a very long silence cannot wrap the run to 0 and reopen the gate.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - silent_run_;
        silent_run_ += std::min<std::uint64_t>(n, room);
    } else {
        silent_run_ = 0;
    }

    if (gated) {
        std::fill(dst_left.begin(), dst_left.end(), 0.0f);
        std::fill(dst_right.begin(), dst_right.end(), 0.0f);
        // Without input the delay ring would hold old samples, so it is zeroed. The decimators
        // keep their state.
        clear_delays();
    } else {
        // A mono layer (the same samples in both channels, into decimators in the same state) is
        // decimated once: the right channel takes the left's output, and its decimator takes the
        // left's state only when the channels part.
        const bool mono = src_left.size() == src_right.size() &&
                          std::memcmp(src_left.data(), src_right.data(), src_left.size_bytes()) == 0 &&
                          (in_step_ || left_.same_state(right_));
        // Mono needs equal bits in both sources and a right decimator in the left's state. After a
        // mono block right_ was not run, so in_step_ stands in for that state check. When the
        // channels part, right_ takes left_'s state before left_ advances.
        if (!mono && in_step_) right_ = left_;
        left_.decimate(src_left, dst_left, factor);
        if (mono) {
            std::copy(dst_left.begin(), dst_left.end(), dst_right.begin());
        } else {
            right_.decimate(src_right, dst_right, factor);
        }
        in_step_ = mono;
        if (factor == 2) {
            delay_through(dst_left, delay_left_, delay_pos_);
            delay_through(dst_right, delay_right_, delay_pos_);
            // The position moves on by n, so the next block's swap reads the held frames in the
            // order they were stored.
            delay_pos_ = (delay_pos_ + n) % DELAY_2X;
        }
    }

    if (fade_left_ > 0) {
        // Frames already faded in earlier blocks, so the curve carries on across block boundaries.
        const std::size_t elapsed = fade_len_ - fade_left_;
        // With fade_len 240, span is 239 and g runs from 0 (only the held value) to 1 at the 240th
        // frame. The floor of 1 avoids a division by zero when fade_len is 1.
        const float span = float(std::max<std::size_t>(fade_len_ - 1, 1));
        for (std::size_t k = 0; k < n; ++k) {
            const float t = std::min(float(k + elapsed) / span, 1.0f);
            const float g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t);
            dst_left[k] = hold_left_ * (1.0f - g) + dst_left[k] * g;
            dst_right[k] = hold_right_ * (1.0f - g) + dst_right[k] * g;
        }
        // Capped so that a block longer than what remains cannot wrap the count.
        fade_left_ -= std::min(fade_left_, n);
    }

    if (n > 0) {
        // The final output, after the fade, is what the next factor change fades from.
        last_left_ = dst_left[n - 1];
        last_right_ = dst_right[n - 1];
    }
}

void OutputStage::reset() noexcept {
    left_.reset();
    right_.reset();
    silent_run_ = 0;
    fade_left_ = 0;
    clear_delays();
    last_left_ = last_right_ = 0.0f;
    hold_left_ = hold_right_ = 0.0f;
    initialized_ = false;
}

void OutputStage::clear_delays() noexcept {
    delay_left_.fill(0.0f);
    delay_right_.fill(0.0f);
    delay_pos_ = 0;
}

}  // namespace qel7d_engine::output
