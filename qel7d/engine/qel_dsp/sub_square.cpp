#include "qel7d/engine/qel_dsp/sub_square.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// Everything above stays plain; from here on the code is built for AVX2. The wide values never
// cross the module's interface, so the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// clang, which builds only the fuzz targets, keeps the base instruction set here: the same bits, slower.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "qel7d/engine/qel_dsp/vex_waves.h"

namespace qel7d_engine::qel_dsp::poly::sub {

namespace {

template <class V>
[[gnu::always_inline]] inline void step_at(Lane8& phase, const Lane8& src_inc, float level, const FadeTargets* fade,
                                           Lane8& mix, std::size_t h) noexcept {
    using namespace vex;
    const V inc = splat<V>(0.5f) * load<V>(src_inc, h);
    V ph = load<V>(phase, h) + inc;
    ph = ph >= splat<V>(1.0f) ? ph - splat<V>(1.0f) : ph;
    ph = (ph - ph) == splat<V>(0.0f) ? ph : splat<V>(0.0f);
    store(phase, h, ph);
    V s = pulse(ph, inc, splat<V>(0.5f));
    if (fade != nullptr) {
        const V fund = splat<V>(1.27323949f) * fade_sin(ph);
        s = s + load<V>(fade->amount, h) * (load<V>(fade->gain, h) * fund - s);
    }
    store(mix, h, load<V>(mix, h) + splat<V>(level) * s);
}

}  // namespace

void step_avx2(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept {
    if (hs.both()) {
        step_at<vex::W8>(phase, inc, level, fade, mix, 0);
    } else {
        for (std::size_t h = hs.begin; h < hs.end; h += 4) step_at<vex::W4>(phase, inc, level, fade, mix, h);
    }
}

}  // namespace qel7d_engine::qel_dsp::poly::sub
#if !defined(__clang__)
#pragma GCC pop_options
#endif
