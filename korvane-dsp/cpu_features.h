#pragma once

// What the processor offers beyond the SSE2 baseline, asked once per process. Kernels with an AVX2
// form choose it from here; tests switch it off to keep the SSE2 form covered.
namespace korvane_dsp::cpu {

inline bool has_avx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace korvane_dsp::cpu
