#pragma once
#include <limits>

// First-order anti-derivative anti-aliased tanh of one channel: the output is the mean of tanh over
// the step from the previous input to this one, through the anti-derivative log(2 cosh x). Used by
// the chorus lines' saturation and the dynamics' drive. Audio thread only.
namespace korvane_dsp::fx::adaa {

class AdaaTanh {
public:
    // NaN in the cache means "recompute log1p(exp(-2|x1|)) before use".
    static constexpr float EMPTY = std::numeric_limits<float>::quiet_NaN();

    float process(float x) noexcept;
    // Cleared: previous input 0, cache empty.
    void clear() noexcept { seed(0.0f); }
    // Starts from a given previous input with an empty cache (a non-finite one is taken as 0).
    void seed(float x1) noexcept;

    float previous() const noexcept { return x1_; }

private:
    float x1_ = 0.0f;
    float l1_ = EMPTY;
};

}  // namespace korvane_dsp::fx::adaa
