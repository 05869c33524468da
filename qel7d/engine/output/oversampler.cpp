#include "qel7d/engine/output/oversampler.h"

#include <algorithm>
#include <cassert>

namespace qel7d_engine::output {

void Oversampler::decimate(std::span<const float> src, std::span<float> dst, std::size_t factor) noexcept {
    assert(factor == 1 || factor == 2 || factor == 4 || factor == 8);
    assert(src.size() >= dst.size() * factor);
    if (factor != 2 && factor != 4 && factor != 8) factor = 1;  // release builds: never read past src
    const std::size_t n = std::min(dst.size(), src.size() / factor);
    const float* s = src.data();
    switch (factor) {
        case 2:
            for (std::size_t i = 0; i < n; ++i, s += 2) dst[i] = steep_.process(s[0], s[1]);
            break;
        case 4:
            for (std::size_t i = 0; i < n; ++i, s += 4) {
                const float a = first_.process(s[0], s[1]);
                const float b = first_.process(s[2], s[3]);
                dst[i] = steep_.process(a, b);
            }
            break;
        case 8:
            for (std::size_t i = 0; i < n; ++i, s += 8) {
                const float a = first_.process(s[0], s[1]);
                const float b = first_.process(s[2], s[3]);
                const float c = first_.process(s[4], s[5]);
                const float d = first_.process(s[6], s[7]);
                const float e = second_.process(a, b);
                const float f = second_.process(c, d);
                dst[i] = steep_.process(e, f);
            }
            break;
        default: std::copy_n(src.data(), n, dst.data()); break;
    }
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), 0.0f);  // never leave stale frames
}

void Oversampler::reset() noexcept {
    first_.reset();
    second_.reset();
    steep_.clear();
}

}  // namespace qel7d_engine::output
