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
    // The half-band stages fill a run of the steep stage's input, which then takes the run at once.
    constexpr std::size_t RUN = 32;
    float mid[2 * RUN];
    switch (factor) {
        case 2: steep_.process_block(s, dst.data(), n); break;
        case 4:
            for (std::size_t i = 0; i < n; i += RUN) {
                const std::size_t m = std::min(RUN, n - i);
                for (std::size_t k = 0; k < m; ++k, s += 4) {
                    mid[2 * k] = first_.process(s[0], s[1]);
                    mid[2 * k + 1] = first_.process(s[2], s[3]);
                }
                steep_.process_block(mid, dst.data() + i, m);
            }
            break;
        case 8:
            for (std::size_t i = 0; i < n; i += RUN) {
                const std::size_t m = std::min(RUN, n - i);
                for (std::size_t k = 0; k < m; ++k, s += 8) {
                    const float a = first_.process(s[0], s[1]);
                    const float b = first_.process(s[2], s[3]);
                    const float c = first_.process(s[4], s[5]);
                    const float d = first_.process(s[6], s[7]);
                    mid[2 * k] = second_.process(a, b);
                    mid[2 * k + 1] = second_.process(c, d);
                }
                steep_.process_block(mid, dst.data() + i, m);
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
