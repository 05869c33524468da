#pragma once
#include <cstddef>

// The part of a bank's eight lanes a per-sample operation works on: lanes [begin, end), both
// multiples of four, so each half is one four-lane vector. A half left out is not read or written.
namespace qel7d_engine::qel_dsp {

struct Halves {
    std::size_t begin = 0;
    std::size_t end = 8;

    bool both() const noexcept { return begin == 0 && end == 8; }
};

inline constexpr Halves BOTH_HALVES{0, 8};
inline constexpr Halves LOW_HALF{0, 4};
inline constexpr Halves HIGH_HALF{4, 8};

}  // namespace qel7d_engine::qel_dsp
