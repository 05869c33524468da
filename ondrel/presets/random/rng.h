#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "ondrel-model/param.h"
#include "ondrel/presets/random/messages.h"

// The small generator behind every random sound, random value and random name, and the 25-bit
// seed a random sound is made from. Every output is a fixed function of the seed on every machine,
// so the same seed always gives the same sound: change nothing here that changes a sequence.
// Plain values; any thread.
namespace ondrel::random {

// xorshift64* over a state word that is never 0, seeded through the SplitMix64 finaliser so that
// neighbouring seeds give unrelated sequences.
class Rng {
public:
    explicit Rng(std::uint64_t seed) noexcept;

    std::uint64_t next() noexcept;
    // A multiple of 2^-24 in [0, 1): the top 24 bits of one step.
    float next_f32() noexcept;

    // A weighted choice: one step; items with weight 0 or less are never chosen unless no item has
    // a positive weight, then the last item is. Stops on an empty list (after the step).
    template <class T>
    T pick(std::span<const std::pair<T, float>> items);
    template <class T>
    T pick(std::initializer_list<std::pair<T, float>> items) {
        return pick(std::span<const std::pair<T, float>>(items.begin(), items.size()));
    }

    std::uint64_t state() const noexcept { return state_; }

private:
    std::uint64_t state_;
};

template <class T>
T Rng::pick(std::span<const std::pair<T, float>> items) {
    float total = -0.0f;
    for (const auto& item : items) total += item.second;
    float r = next_f32() * total;
    for (const auto& [value, weight] : items) {
        if (r < weight) return value;
        r -= weight;
    }
    // Rounding, or no positive weight at all.
    if (items.empty()) base::stop(messages::PICK_FROM_NOTHING);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->second > 0.0f) return it->first;
    return items.back().first;
}

// One value per parameter in table order: a continuous position drawn uniformly, or a uniformly
// drawn label or toggle state. Used when the product installs no randomiser of its own.
std::vector<float> uniform(Rng& rng, ondrel_model::param::ParamTable specs);

// The seed of one random sound: 25 bits, shown as five Crockford base-32 characters.
struct Seed {
    static constexpr std::uint32_t BITS = 25;
    static constexpr std::uint32_t MASK = (1u << BITS) - 1;  // 33,554,431
    static constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    std::uint32_t value = 0;  // only the low 25 bits count in the text

    // A fresh seed: the low 25 bits of one step.
    static Seed draw(Rng& rng) noexcept { return Seed{static_cast<std::uint32_t>(rng.next() & MASK)}; }
    // The generator of the sound this seed makes.
    Rng rng() const noexcept { return Rng(value); }
    // Five characters, most significant first; bits above the 25th are ignored.
    std::string text() const;
    // The inverse of text: exactly five characters of the alphabet (letters in either case);
    // none for anything else.
    static std::optional<Seed> parse(std::string_view text) noexcept;

    bool operator==(const Seed&) const = default;
};

}  // namespace ondrel::random
