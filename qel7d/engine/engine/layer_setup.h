#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// How notes reach the two layers, and the note-offs the sustain pedal holds back. Plain values on
// the audio thread; no allocation.
namespace qel7d_engine::engine {

inline constexpr std::uint8_t CHANNEL_COUNT = 16;
inline constexpr std::uint8_t KEY_COUNT = 128;

// Layer 1 alone; with layer 2 on both play every key; with split on as well, layer 1 takes the
// keys at and above the split key and layer 2 the keys below it.
struct LayerSetup {
    bool layer2_on = false;
    bool split_on = false;
    bool lfo2_link = false;
    std::uint8_t split_key = 60;  // 0 to 127

    struct Targets {
        bool layer1 = true;
        bool layer2 = false;
        friend constexpr bool operator==(const Targets&, const Targets&) = default;
    };
    constexpr Targets route(std::uint8_t key) const noexcept {
        if (!layer2_on) return {true, false};
        if (!split_on) return {true, true};
        return {key >= split_key, key < split_key};
    }
};

// Note-offs deferred while the pedal is down: one bit per channel and key. Channels above 15 and
// keys above 127 are never stored.
class SustainedKeys {
public:
    bool test(std::uint8_t channel, std::uint8_t key) const noexcept {
        return valid(channel, key) && ((bits_[channel][key >> 6] >> (key & 63)) & 1u) != 0;
    }
    void set(std::uint8_t channel, std::uint8_t key) noexcept {
        if (valid(channel, key)) bits_[channel][key >> 6] |= std::uint64_t{1} << (key & 63);
    }
    void reset(std::uint8_t channel, std::uint8_t key) noexcept {
        if (valid(channel, key)) bits_[channel][key >> 6] &= ~(std::uint64_t{1} << (key & 63));
    }
    void clear() noexcept { bits_ = {}; }
    bool empty() const noexcept {
        for (const auto& ch : bits_)
            if ((ch[0] | ch[1]) != 0) return false;
        return true;
    }

    // Empties every channel, 0 to 15, calling release(channel, key) for its keys in ascending
    // order. Each channel's set is taken before its keys are released.
    template <class F>
    void release_all(F&& release) noexcept {
        for (std::uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const auto words = bits_[ch];
            bits_[ch] = {};
            for (std::size_t w = 0; w < words.size(); ++w) {
                std::uint64_t word = words[w];
                while (word != 0) {
                    const auto bit = static_cast<std::uint8_t>(std::countr_zero(word));
                    word &= word - 1;
                    release(ch, static_cast<std::uint8_t>(w * 64 + bit));
                }
            }
        }
    }

private:
    static constexpr bool valid(std::uint8_t channel, std::uint8_t key) noexcept {
        return channel < CHANNEL_COUNT && key < KEY_COUNT;
    }
    std::array<std::array<std::uint64_t, 2>, CHANNEL_COUNT> bits_{};
};

}  // namespace qel7d_engine::engine
