#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ondrel/presets/random/rng.h"

// The eleven kinds of random sound. The index is how a sound's generator chooses its flavour and
// how the editor tells two random sounds' kinds apart, so the order is fixed for good.
namespace qel7d::random {

class Flavour {
public:
    enum Value : std::uint8_t { Bass, Pluck, Brass, Lead, Pad, Keys, Bell, Poly, FX, String, Arp };
    static constexpr std::size_t COUNT = 11;
    static constexpr std::array<std::string_view, COUNT> NAMES{"Bass", "Pluck", "Brass", "Lead",   "Pad", "Keys",
                                                               "Bell", "Poly",  "FX",    "String", "Arp"};

    constexpr Flavour(Value v) noexcept : value_(v) {}  // NOLINT: a flavour is its value
    // The flavour a generator's step chooses: the output modulo 11.
    static constexpr Flavour from_step(std::uint64_t output) noexcept {
        return Flavour(static_cast<Value>(output % COUNT));
    }
    // The flavour random_sound chooses for the generator of this seed.
    static Flavour of(ondrel::random::Seed seed) noexcept {
        auto rng = seed.rng();
        return from_step(rng.next());
    }

    constexpr std::uint8_t index() const noexcept { return value_; }
    constexpr std::string_view name() const noexcept { return NAMES[value_]; }
    constexpr Value value() const noexcept { return value_; }
    constexpr bool operator==(const Flavour&) const = default;

private:
    Value value_;
};

}  // namespace qel7d::random
