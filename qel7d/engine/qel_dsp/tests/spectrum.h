#pragma once
// A small in-test spectrum check for periodic test signals. A signal whose period divides N
// samples exactly (fundamental on bin m) has, ideally, power only on multiples of bin m; aliased
// partials fold onto other bins. alias_db gives the power off the harmonic grid relative to the
// power on it, over bins 1 .. max_bin.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "base/numbers.h"

namespace spectrum {

inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

inline double alias_db(const std::vector<float>& x, std::size_t m, std::size_t max_bin) {
    std::vector<std::complex<double>> a(x.begin(), x.end());
    fft(a);
    double on = 0.0, off = 0.0;
    for (std::size_t b = 1; b <= max_bin && b < a.size() / 2; ++b) {
        const double p = std::norm(a[b]);
        (b % m == 0 ? on : off) += p;
    }
    return 10.0 * std::log10(off / on);
}

// One line of the trace: the alias levels of the band-limited and the naive render.
inline void report(const char* name, double full, double naive_full, double low, double naive_low) {
    const std::string line = std::string(name) + ": alias full band " + base::format_fixed(full, 1) + " dB (naive " +
                             base::format_fixed(naive_full, 1) + "), lower half " + base::format_fixed(low, 1) +
                             " dB (naive " + base::format_fixed(naive_low, 1) + ")\n";
    std::fputs(line.c_str(), stdout);
}

// Alias levels of a band-limited render and its naive counterpart, fundamental on bin m of the
// render's length, over the full band and its lower half; traced through report().
struct AliasLevels {
    double full, naive_full, low, naive_low;
};
inline AliasLevels compare(const char* name, const std::vector<float>& bl, const std::vector<float>& nv,
                           std::size_t m) {
    const std::size_t n = bl.size();
    const AliasLevels a{alias_db(bl, m, n / 2), alias_db(nv, m, n / 2), alias_db(bl, m, n / 4), alias_db(nv, m, n / 4)};
    report(name, a.full, a.naive_full, a.low, a.naive_low);
    return a;
}

}  // namespace spectrum
