#include "qel7d/engine/synth/arp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"

namespace qel7d_engine::arp {
namespace {

constexpr std::uint8_t CHANNEL_COUNT = 16;
constexpr std::uint8_t KEY_COUNT = 128;
constexpr double GRID_TOLERANCE = 1e-9;
// The grid searches land within three steps of their estimate; the cap only guards against
// beats so large that adding one step no longer changes them.
constexpr int GRID_WALK_LIMIT = 8;
// Step indices stop here instead of wrapping to 0, which would make every step due again. Only
// beats beyond 2^64 steps reach it, and there every call plays one step.
constexpr std::uint64_t LAST_STEP = std::numeric_limits<std::uint64_t>::max();

std::uint64_t after(std::uint64_t step) noexcept { return step < LAST_STEP ? step + 1 : LAST_STEP; }

float clamp_unit(float v) noexcept { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

std::optional<ArpRef> arp_ref(std::size_t clap_id) noexcept {
    if (clap_id < FIRST_ARP_CLAP_ID || clap_id >= FIRST_ARP_CLAP_ID + 2 * FIELD_COUNT) return std::nullopt;
    const std::size_t k = clap_id - FIRST_ARP_CLAP_ID;
    return ArpRef{k / FIELD_COUNT, k % FIELD_COUNT};
}

double Arp::step_start(std::uint64_t m) const noexcept {
    const double s = (m & 1) != 0 ? swing_ : 0.0;
    return (static_cast<double>(m) + s) * step_length_ + origin_;
}

std::uint64_t Arp::first_step_at(double beat) const noexcept {
    const double estimate = std::floor((beat - origin_) / step_length_) - 1.0;
    std::uint64_t m = estimate > 0.0 ? base::sat_cast<std::uint64_t>(estimate) : 0;
    for (int i = 0; i < GRID_WALK_LIMIT && m < LAST_STEP && step_start(m) < beat - GRID_TOLERANCE; ++i) ++m;
    return m;
}

void Arp::rebuild_order() noexcept {
    // Insertion sort: stable, at most 32 entries, and unlike std::stable_sort it never asks the
    // heap for a buffer (this runs on the audio thread).
    for (std::size_t i = 0; i < count_; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        std::size_t j = i;
        for (; j > 0 && held_[order_[j - 1]].key > held_[index].key; --j) order_[j] = order_[j - 1];
        order_[j] = index;
    }
}

void Arp::set(std::size_t field, float value, NoteSink sink, double beat) noexcept {
    if (field >= FIELD_COUNT || std::isnan(value)) return;
    const auto& desc = ARP_PARAMS[field];
    const float v = std::clamp(value, desc.min, desc.max);
    const auto i = std::min<std::uint32_t>(base::round_to<std::uint32_t>(v), 255);
    switch (static_cast<Field>(field)) {
        case Field::On:
            if (v < 0.5f && on_) stop(sink);
            on_ = v >= 0.5f;
            break;
        case Field::Hold:
            hold_ = v >= 0.5f;
            if (!hold_) retain_down();
            break;
        case Field::Mode: mode_ = static_cast<Mode>(std::min<std::uint32_t>(i, MODE_NAMES.size() - 1)); break;
        case Field::Octaves: octaves_ = static_cast<std::uint8_t>(i + 1); break;
        case Field::Rate: {
            const double length = RATE_BEATS[std::min<std::size_t>(i, RATE_BEATS.size() - 1)];
            if (length != step_length_) {
                step_length_ = length;
                if (running_ && std::isfinite(beat)) next_step_ = first_step_at(beat);
            }
            break;
        }
        case Field::Gate: gate_fraction_ = static_cast<double>(v) / 100.0; break;
        case Field::Swing: swing_ = static_cast<double>(v) / 100.0; break;
    }
}

void Arp::key_down(std::uint8_t channel, std::uint8_t key, FirstStep first, float velocity, double beat) noexcept {
    if (channel >= CHANNEL_COUNT || key >= KEY_COUNT) return;
    const bool any_down = std::any_of(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count_),
                                      [](const Held& h) { return h.down; });
    if (hold_ && !any_down) {
        // A new chord replaces the latched one.
        count_ = 0;
        pattern_position_ = 0;
    }
    const float vel = clamp_unit(velocity);
    const auto end = held_.begin() + static_cast<std::ptrdiff_t>(count_);
    const auto it =
        std::find_if(held_.begin(), end, [&](const Held& h) { return h.channel == channel && h.key == key; });
    if (it != end) {
        it->down = true;
        it->velocity = vel;
    } else if (count_ < HELD_CAPACITY) {
        held_[count_++] = Held{vel, channel, key, true};
        rebuild_order();
    }
    if (!running_ && std::isfinite(beat)) {
        origin_ = first == FirstStep::OnHostGrid ? 0.0 : beat;
        pattern_position_ = 0;
        next_step_ = first_step_at(beat);
        running_ = true;
    }
}

bool Arp::holds_down(std::uint8_t channel, std::uint8_t key) const noexcept {
    for (std::size_t i = 0; i < count_; ++i)
        if (held_[i].down && held_[i].channel == channel && held_[i].key == key) return true;
    return false;
}

bool Arp::key_up(std::uint8_t channel, std::uint8_t key) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        Held& h = held_[i];
        if (!h.down || h.channel != channel || h.key != key) continue;
        h.down = false;
        if (!hold_) retain_down();
        return true;
    }
    return false;
}

void Arp::retain_down() noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i)
        if (held_[i].down) held_[kept++] = held_[i];
    count_ = kept;
    rebuild_order();
    if (count_ == 0) running_ = false;
}

std::uint32_t Arp::next_random() noexcept {
    std::uint32_t x = random_state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random_state_ = x;
    return x;
}

void Arp::advance(NoteSink sink, double target) noexcept {
    if (!std::isfinite(target)) return;
    // One step per call at most: where the beat is too coarse to tell steps apart (an absurd tempo
    // or position), the step after this one may still look due, and it waits for the next call.
    bool stepped = false;
    for (;;) {
        const bool gate_due = gate_open_ && target >= gate_end_;
        const double step_at = step_start(next_step_);
        const bool step_due = !stepped && running_ && target >= step_at;
        if (gate_due && (!step_due || step_at > gate_end_)) {
            gate_open_ = false;
            sink(ArpEvent::off(sounding_channel_, sounding_key_));
            continue;
        }
        if (!step_due) return;
        // The last step that has started by the target; the ones in between are skipped.
        std::uint64_t p = next_step_;
        const double estimate = std::floor((target - origin_) / step_length_) - 1.0;
        if (estimate > static_cast<double>(p)) {
            const auto jump = base::sat_cast<std::uint64_t>(estimate);
            if (step_start(jump) <= target) p = jump;
        }
        for (int i = 0; i < GRID_WALK_LIMIT && p < LAST_STEP && step_start(p + 1) <= target; ++i) ++p;
        next_step_ = after(p);
        stepped = true;
        // A gate that rounds to nothing at this beat sounds until the next call rather than not at all.
        if (count_ > 0 && play_step(sink, p) && gate_end_ <= step_start(p)) return;
    }
}

bool Arp::play_step(NoteSink sink, std::uint64_t p) noexcept {
    const std::size_t length = count_ * octaves_;
    const std::size_t cycle = mode_ == Mode::UpDown && length > 1 ? 2 * length - 2 : length;
    for (std::size_t attempt = 0; attempt < cycle; ++attempt) {
        const std::size_t c = static_cast<std::size_t>(pattern_position_ % cycle);
        ++pattern_position_;
        std::size_t i = c;
        switch (mode_) {
            case Mode::Up:
            case Mode::Played: break;
            case Mode::Down: i = length - 1 - c; break;
            case Mode::UpDown: i = c < length ? c : cycle - c; break;
            case Mode::Random: {
                std::size_t r = next_random() % length;
                if (length > 1 && static_cast<std::int64_t>(r) == last_random_) {
                    const auto last = static_cast<std::size_t>(last_random_);
                    r = (last + 1 + next_random() % (length - 1)) % length;
                }
                last_random_ = static_cast<std::int64_t>(r);
                i = r;
                break;
            }
        }
        const Held& e = mode_ == Mode::Played ? held_[i % count_] : held_[order_[i % count_]];
        const std::size_t note = e.key + 12 * (i / count_);
        if (note >= KEY_COUNT) continue;

        const ArpEvent on = ArpEvent::on(e.channel, static_cast<std::uint8_t>(note), e.velocity);
        if (gate_open_) {
            const ArpEvent off = ArpEvent::off(sounding_channel_, sounding_key_);
            // The same note must end before it starts again; a different one overlaps the old.
            if (off.channel == on.channel && off.key == on.key) {
                sink(off);
                sink(on);
            } else {
                sink(on);
                sink(off);
            }
        } else {
            sink(on);
        }
        const double s0 = step_start(p);
        const double s1 = step_start(after(p));
        // A full gate ends exactly on the next step, so the next On still comes before this Off.
        gate_end_ = gate_fraction_ >= 1.0 ? s1 : s0 + (s1 - s0) * gate_fraction_;
        gate_open_ = true;
        sounding_channel_ = on.channel;
        sounding_key_ = on.key;
        return true;
    }
    return false;
}

void Arp::stop(NoteSink sink) noexcept {
    if (gate_open_) {
        gate_open_ = false;
        sink(ArpEvent::off(sounding_channel_, sounding_key_));
    }
    reset();
}

void Arp::reset() noexcept {
    gate_open_ = false;
    count_ = 0;
    running_ = false;
    pattern_position_ = 0;
}

void Arp::align_to_host(double beat) noexcept {
    if (!std::isfinite(beat)) return;
    origin_ = 0.0;
    if (running_) next_step_ = first_step_at(beat);
    if (gate_open_ && gate_end_ - beat > step_length_) gate_end_ = beat;
}

double Arp::next_event() const noexcept {
    double t = running_ ? step_start(next_step_) : std::numeric_limits<double>::infinity();
    if (gate_open_ && gate_end_ < t) t = gate_end_;
    return t;
}

}  // namespace qel7d_engine::arp
