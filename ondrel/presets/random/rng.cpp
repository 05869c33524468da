/*
 * Implements the generator and the seed's text form declared in rng.h. Each parameter drawn by
 * `uniform` costs exactly one step, so a given seed always yields the same values in table order.
 */
#include "ondrel/presets/random/rng.h"

namespace ondrel::random {

Rng::Rng(std::uint64_t seed) noexcept {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // A zero state would make every later step zero, so it is replaced by 1.
    state_ = z == 0 ? 1 : z;  // xorshift never leaves 0
}

std::uint64_t Rng::next() noexcept {
    std::uint64_t x = state_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state_ = x;
    return x * 0x2545F4914F6CDD1Dull;
}

// The top 24 bits scaled by 2^-24, so the largest result is (2^24-1)/2^24, below 1.
float Rng::next_f32() noexcept { return static_cast<float>(next() >> 40) * 0x1p-24f; }

std::vector<float> uniform(Rng& rng, ondrel_model::param::ParamTable specs) {
    std::vector<float> values;
    values.reserve(specs.size());
    for (const auto& spec : specs) {
        const auto labels = spec.kind.labels.size();
        if (spec.kind.is_toggle()) {
            // Toggles land on min or min+1. Stepped parameters land on min plus an index below the
            // label count.
            values.push_back(spec.clamp(spec.min + static_cast<float>(rng.next() % 2)));
        } else if (spec.kind.is_stepped() && labels > 0) {
            values.push_back(spec.clamp(spec.min + static_cast<float>(rng.next() % labels)));
        } else {
            values.push_back(spec.denormalize(rng.next_f32()));
        }
    }
    return values;
}

std::string Seed::text() const {
    std::string out(5, '0');
    // Five bits per character, most significant first: value 33 gives "00011".
    for (std::uint32_t i = 0; i < 5; ++i) out[i] = ALPHABET[(value >> (5 * (4 - i))) & 31];
    return out;
}

std::optional<Seed> Seed::parse(std::string_view text) noexcept {
    if (text.size() != 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        // Lower-case letters are folded to upper case before lookup. I, L, O and U are not in the
        // alphabet and fail.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto at = ALPHABET.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        // Five characters of five bits each, so the value never exceeds MASK.
        value = value << 5 | static_cast<std::uint32_t>(at);
    }
    return Seed{value};
}

}  // namespace ondrel::random
