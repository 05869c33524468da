#pragma once

// Code between KORVANE_AVX2_BEGIN and KORVANE_AVX2_END (at namespace scope) is built for AVX2,
// and runs only where korvane_dsp::cpu::has_avx2() holds. The target adds AVX2 alone, no fused
// multiply-add, so a kernel written over korvane-dsp/lanes.h gives the same bits here as in SSE2.
//
// Under clang (the second build of every library and test, and the fuzz targets; the module hosts
// load is built with g++) a region keeps the base instruction set: the same bits, slower.
#if defined(__clang__)
#define KORVANE_AVX2_BEGIN
#define KORVANE_AVX2_END
#else
#define KORVANE_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KORVANE_AVX2_END _Pragma("GCC pop_options")
#endif
