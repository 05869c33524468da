#include "korvane-dsp/fx/adaa.h"

#include <cmath>

#include "korvane-dsp/fx/util.h"

namespace korvane_dsp::fx::adaa {

namespace {
// log1p(exp(-2|x|)): log(2 cosh x) - |x|, bounded and smooth for large |x|.
float log_term(float x) noexcept { return std::log1p(std::exp(-2.0f * std::fabs(x))); }
}  // namespace

void AdaaTanh::seed(float x1) noexcept {
    x1_ = finite_or_zero(x1);
    l1_ = EMPTY;
}

float AdaaTanh::process(float x) noexcept {
    const float x1 = x1_;
    // The stored input feeds the next step; a non-finite one would poison it.
    x1_ = finite_or_zero(x);
    if (std::fabs(x) < 0.5f && std::fabs(x1) < 0.5f) {
        l1_ = EMPTY;
        // Divided difference of the series of log cosh: the complete homogeneous polynomials
        // h(n) of x and x1 replace (x^(n+1) - x1^(n+1)) / (x - x1) without cancellation.
        const float s = x + x1;
        const float q = x * x1;
        const float h1 = s;
        const float h2 = s * h1 - q;
        const float h3 = s * h2 - q * h1;
        const float h4 = s * h3 - q * h2;
        const float h5 = s * h4 - q * h3;
        const float h6 = s * h5 - q * h4;
        const float h7 = s * h6 - q * h5;
        const float h8 = s * h7 - q * h6;
        const float h9 = s * h8 - q * h7;
        return 0.5f * h1 - (1.0f / 12.0f) * h3 + (1.0f / 45.0f) * h5 - (17.0f / 2520.0f) * h7 + (31.0f / 14175.0f) * h9;
    }
    if (std::fabs(x - x1) < 0.001f) {
        l1_ = EMPTY;
        return std::tanh((x + x1) * 0.5f);
    }
    const float l = log_term(x);
    if (l1_ != l1_) l1_ = log_term(x1);
    const float y = ((std::fabs(x) - std::fabs(x1)) + (l - l1_)) / (x - x1);
    // A non-finite input was stored as 0, so its cached term does not belong to it.
    l1_ = std::isfinite(x) ? l : EMPTY;
    return y;
}

}  // namespace korvane_dsp::fx::adaa
