/*
 * Each function takes one lane's inputs as plain floats and returns what a vector kernel must
 * produce for that lane. wave_value serves process, pm_lane phase modulation, sync_lane hard sync,
 * fade_lane the fade, and filter_lane the voice filter. The lower helpers build band-limited
 * output as a naive waveform plus blep4/blamp4 residuals keyed to dist, the signed distance in
 * samples to each discontinuity, clamped to ±2. sync_lane returns its next state and filter_lane
 * updates its state in place, so callers chain samples by feeding that state back.
 */
#pragma once
// Scalar per-lane references of the voice kernels, written lane by lane with branches straight
// from the algorithm descriptions, in the same evaluation order as the vector kernels so that
// results compare bit for bit. min/max follow the lane layer's rule (the second operand wins when
// either is NaN).
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/floats.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"

namespace ref {

using qel7d_engine::qel_dsp::poly::oscillator::SineCoeffs;
using qel7d_engine::qel_dsp::poly::oscillator::Wave;

using base::same_bits;

inline float smin(float a, float b) { return a < b ? a : b; }
inline float smax(float a, float b) { return a > b ? a : b; }
// If v is NaN, smax(NaN, lo) returns lo, and smin(hi, lo) then returns lo as well, so a NaN clamps
// to lo.
inline float clampf(float v, float lo, float hi) { return smin(hi, smax(v, lo)); }
// Here the operands are the other way round, so a NaN v passes through as NaN.
inline float clamp_sym(float v, float c) { return smin(c, smax(-c, v)); }

inline float sine_poly(float phi) {
    float u = phi + 0.25f;
    // One subtraction is enough for phi below 1.75, which covers pure_slope's phi + 0.25 with phi
    // in [0, 1).
    if (u >= 1.0f) u -= 1.0f;
    const float t = 1.0f - 4.0f * std::fabs(u - 0.5f);
    const float t2 = t * t;
    return t * (1.5707964f +
                t2 * (-0.6459641f +
                      t2 * (0.07969262f + t2 * (-0.0046817539f + t2 * (0.00016044118f + t2 * -0.0000035988430f)))));
}
inline float sine_eval(float phi, const SineCoeffs& c) {
    const float s = sine_poly(phi);
    const float s2 = s * s;
    // This computes c0 + c1 s + c2 s² + c3 s³ + c5 s⁵, grouped into even and odd powers in the
    // order the kernels use.
    return (c.c0 + c.c2 * s2) + s * (c.c1 + s2 * (c.c3 + c.c5 * s2));
}
// This is the step residual in |distance| u from 0 to 2. blep4(0) = 1, both branches give 1/12 at
// u = 1, and blep4(2) = 0.
inline float blep4(float u) {
    if (u < 1.0f) return 1.0f + u * (-4.0f / 3.0f + (u * u) * (2.0f / 3.0f - 0.25f * u));
    const float v = 2.0f - u;
    return (v * v) * (v * v) * (1.0f / 12.0f);
}
// This is the corner residual. blamp4(0) = 7/30, both branches give 1/120 at u = 1, and blamp4(2)
// = 0.
inline float blamp4(float u) {
    if (u < 1.0f)
        return 7.0f / 30.0f + u * (-0.5f + u * (1.0f / 3.0f + (u * u) * (-1.0f / 12.0f + u * (1.0f / 40.0f))));
    const float v = 2.0f - u;
    return ((v * v) * (v * v) * v) * (1.0f / 120.0f);
}
inline float fade_sin(float x) {
    // x is reduced to [-0.5, 0.5]. Values beyond ±0.25 are folded through sin(π - a) = sin(a), so
    // the odd polynomial only ever sees |2πy| ≤ π/2.
    float y = x - std::floor(x + 0.5f);
    if (std::fabs(y) > 0.25f) y = y > 0.0f ? 0.5f - y : -0.5f - y;
    const float z = 6.28318548f * y;
    const float z2 = z * z;
    return z * (1.0f + z2 * (-0.166666672f + z2 * (0.00833333377f + z2 * (-0.000198412701f + z2 * 0.00000275573188f))));
}
constexpr float C = 4.3730998f;
inline float rational(float q) {
    const float q2 = q * q;
    // This is a ratio of even polynomials with rational(0) = 1, so sat has slope 1 at zero.
    return (10395.0f + q2 * (1260.0f + q2 * 21.0f)) / (10395.0f + q2 * (4725.0f + q2 * (210.0f + q2)));
}
inline float sat(float v) {
    const float q = clamp_sym(v, C);
    return q * rational(q);
}
inline float sat_ratio(float v) {
    const float q = clamp_sym(v, C);
    // This equals sat(v) / v. Inside ±C it is rational(q). Beyond C it is rational(C) * C / |v|.
    // At v = 0 it gives 1.
    return (rational(q) * C) / smax(C, std::fabs(v));
}

// The increment every operation reads: at most the limit, NaN at the limit.
inline float limited_inc(float dt) {
    return dt < qel7d_engine::qel_dsp::poly::oscillator::MAX_INC ? dt
                                                                 : qel7d_engine::qel_dsp::poly::oscillator::MAX_INC;
}

// Signed distance in samples to a discontinuity, from a phase distance d.
inline float dist(float d, float dt) { return clampf(d / smax(dt, 1e-12f), -2.0f, 2.0f); }
// Phases in [0.5, 1) become negative. With dt 0.01, phase 0.99 gives dist -1, one sample before
// the wrap.
inline float wrapd(float phi) { return phi >= 0.5f ? phi - 1.0f : phi; }
// This is the odd extension of blep4, with jump(0) = 1. The residuals are sized for a step of
// height 2, as in the saw, whose -2 drop receives +jump.
inline float jump(float x) { return x < 0.0f ? -blep4(std::fabs(x)) : blep4(std::fabs(x)); }
inline float frac(float v) { return v - std::floor(v); }
inline float wrap01(float v) {
    const float q = v - std::floor(v);
    // For a tiny negative v such as -1e-9, v - floor(v) rounds to exactly 1.0f, so 1 is mapped to
    // 0 to keep the result in [0, 1).
    return q >= 1.0f ? 0.0f : q;
}
inline float advance(float phi, float dt) {
    const float s = phi + limited_inc(dt);
    return s >= 1.0f ? s - 1.0f : s;
}

// The pulse subtracts its mean 2pw - 1. With pw 0.25 it outputs 1.5 high and -0.5 low.
inline float naive(Wave w, float phi, float pw, const SineCoeffs& c) {
    switch (w) {
        case Wave::Sine: return sine_eval(phi, c);
        case Wave::Triangle: return 1.0f - 4.0f * std::fabs(phi - 0.5f);
        case Wave::Saw: return 2.0f * phi - 1.0f;
        case Wave::Pulse: return (phi < pw ? 1.0f : -1.0f) - (2.0f * pw - 1.0f);
    }
    // This is reached only for a value outside the four enumerators.
    return 0.0f;
}
inline float pulse_x1(float phi, float pw, float dt) {
    // Adding 1 keeps a positive for phi and pw in [0, 1). For example, phi = pw = 0.25 gives a =
    // 1, a distance of 0, and jump 1.
    const float a = (phi - pw) + 1.0f;
    return dist(wrapd(a - std::floor(a)), dt);
}
// The value of process() for one lane.
inline float wave_value(Wave w, float phi, float dt, float pw, const SineCoeffs& c) {
    dt = limited_inc(dt);
    const float n = naive(w, phi, pw, c);
    switch (w) {
        case Wave::Sine: return n;
        case Wave::Triangle: {
            const float x0 = dist(wrapd(phi), dt);
            const float x1 = dist(phi - 0.5f, dt);
            // The slope changes by ±8 per cycle at the corners 0 and 0.5, which is 8 * dt per
            // sample, and that scales the blamp residuals.
            return n + (8.0f * dt) * (blamp4(std::fabs(x0)) - blamp4(std::fabs(x1)));
        }
        case Wave::Saw: return n + jump(dist(wrapd(phi), dt));
        // The rising edge at 0 and the falling edge at pw take opposite jump signs.
        case Wave::Pulse: return n + (jump(pulse_x1(phi, pw, dt)) - jump(dist(wrapd(phi), dt)));
    }
    return 0.0f;
}

// Only c1 is 1, so sine_eval reduces to sine_poly.
constexpr SineCoeffs PURE{0.0f, 1.0f, 0.0f, 0.0f, 0.0f};

// Lane i is gathered from the per-coefficient lane arrays.
inline SineCoeffs coeffs_of(const qel7d_engine::qel_dsp::poly::oscillator::PolyOscillator& o, std::size_t i) {
    return {o.sine.c0[i], o.sine.c1[i], o.sine.c2[i], o.sine.c3[i], o.sine.c5[i]};
}

// ---- phase modulation, one lane ----
struct PmLane {
    // The carrier and modulator phases, increments and pulse widths, followed by the depth.
    float pc, dtc, wc, pm, dtm, wm, depth;
};
struct PmOut {
    // q is the modulated phase at which the carrier is sampled. pc_next and pm_next are the
    // advanced phases.
    float carrier, mod, q, pc_next, pm_next;
};
// This is the derivative of the naive wave with respect to phase in cycles. For the sine it is 2π
// cos, taken as sine_poly a quarter cycle ahead. The pulse is flat between its edges.
inline float pure_slope(Wave w, float phi) {
    switch (w) {
        case Wave::Sine: return 6.28318548f * sine_poly(phi + 0.25f);
        case Wave::Triangle: return phi < 0.5f ? 4.0f : -4.0f;
        case Wave::Saw: return 2.0f;
        case Wave::Pulse: return 0.0f;
    }
    return 0.0f;
}
inline float pm_event(Wave cw, float out, float x, const PmLane& l, float g, float ub, float ua) {
    // Only modulator events closer than 2 samples count. dist clamps to ±2, so farther ones stop
    // here.
    if (!(std::fabs(x) < 2.0f)) return out;
    // c is the carrier phase at the event instant. a and b are the modulated phases with the
    // modulator value just before (ub) and after (ua) the event.
    const float c = l.pc - l.dtc * x;
    const float a = wrap01(c + l.depth * ub);
    const float b = wrap01(c + l.depth * ua);
    // h is the carrier's step height. Halving it matches jump's step of 2.
    const float h = naive(cw, b, l.wc, PURE) - naive(cw, a, l.wc, PURE);
    if (cw == Wave::Sine || cw == Wave::Triangle) {
        // For sine and triangle carriers the slope of the carrier also changes, by the slope
        // difference times g, which adds a blamp term.
        const float ds = (pure_slope(cw, b) - pure_slope(cw, a)) * g;
        return out + (ds * blamp4(std::fabs(x)) - (h * 0.5f) * jump(x));
    }
    return out - (h * 0.5f) * jump(x);
}
inline PmOut pm_lane(Wave cw, Wave mw, PmLane l) {
    l.dtc = limited_inc(l.dtc);
    l.dtm = limited_inc(l.dtm);
    PmOut r{};
    r.mod = wave_value(mw, l.pm, l.dtm, l.wm, PURE);
    // Saw and pulse modulators offset the phase with their naive value, and pm_event handles their
    // steps. Smooth modulators use the value already computed.
    const float v = (mw == Wave::Saw || mw == Wave::Pulse) ? naive(mw, l.pm, l.wm, PURE) : r.mod;
    const float slope = pure_slope(mw, l.pm);
    r.pm_next = advance(l.pm, l.dtm);
    r.q = wrap01(l.pc + l.depth * v);
    // g is the carrier's effective phase increment per sample, which is negative when the phase
    // runs backwards.
    const float g = l.dtc + (l.depth * slope) * l.dtm;
    // The residual increment is |g| capped at 0.25. For example, g = -1.87 gives 0.25.
    const float dq = smin(std::fabs(g), 0.25f);
    float y = wave_value(cw, r.q, dq, l.wc, PURE);
    if (mw == Wave::Saw) {
        // At its wrap the saw steps from +1 down to -1.
        y = pm_event(cw, y, dist(wrapd(l.pm), l.dtm), l, g, 1.0f, -1.0f);
    } else if (mw == Wave::Pulse) {
        const float mean = 2.0f * l.wm - 1.0f;
        // For example, wm 0.3 gives mean -0.4, high 1.4 and low -0.6. The wrap goes from low to
        // high and the pw edge from high to low.
        const float high = 1.0f - mean, low = -1.0f - mean;
        y = pm_event(cw, y, dist(wrapd(l.pm), l.dtm), l, g, low, high);
        y = pm_event(cw, y, pulse_x1(l.pm, l.wm, l.dtm), l, g, high, low);
    }
    r.carrier = y;
    r.pc_next = advance(l.pc, l.dtc);
    return r;
}

// ---- hard sync, one lane ----
struct SyncLane {
    // The slave's phase, increment and width, followed by the master's.
    float p, dt, w, pm, dtm, wm;
    SineCoeffs sc, mc;
    // e0 to e2 are residuals waiting for the next three outputs. primed is 1.0f after the first
    // call. mprev is the master output held back one sample.
    float prev, e0, e1, e2, primed, mprev;
};
struct SyncOut {
    float slave, master;
    SyncLane next;
};
inline SyncOut sync_lane(Wave sw, Wave mw, SyncLane l) {
    l.dt = limited_inc(l.dt);
    l.dtm = limited_inc(l.dtm);
    SyncOut r{};
    const bool primed = l.primed == 1.0f;
    const float ym = wave_value(mw, l.pm, l.dtm, l.wm, l.mc);
    // Once primed, both outputs lag one sample. This lets the current interval's events also
    // correct the sample already rendered, which is held in prev. The first call outputs its own
    // values.
    r.master = primed ? l.mprev : ym;
    l.mprev = ym;
    const float s = l.pm + l.dtm;
    const bool wraps = s >= 1.0f;
    l.pm = wraps ? s - 1.0f : s;
    // fb is the fraction of the sample at which the master wraps. For example, pm 0.95 and dtm 0.1
    // give s = 1.05 and fb = 0.5. The clamp keeps fb strictly positive.
    const float fb = clampf(1.0f - (s - 1.0f) / smax(l.dtm, 1e-12f), 1.17549435e-38f, 1.0f);
    const float lim = wraps ? fb : 1.0f;

    float now = 0.0f, next = 0.0f, after = 0.0f, third = 0.0f;
    // A jump of size j at time t within the sample is spread over four taps, using blep4 at 1 + t,
    // t, 1 - t and 2 - t.
    auto add = [&](bool counted, float t, float j) {
        if (!counted) return;
        const float tc = clampf(t, 0.0f, 1.0f);
        now += j * blep4(1.0f + tc);
        next += j * blep4(tc);
        after += j * blep4(1.0f - tc);
        third += j * blep4(2.0f - tc);
    };
    const float div = smax(l.dt, 1e-12f);
    if (wraps) {
        // This is the slave phase at the reset instant. The step from its value there to the value
        // at phase 0 is halved to match jump's scale.
        float pr = l.p + l.dt * fb;
        if (pr >= 1.0f) pr -= 1.0f;
        add(true, fb, (naive(sw, 0.0f, l.w, l.sc) - naive(sw, pr, l.w, l.sc)) * 0.5f);
    }
    if (sw == Wave::Saw || sw == Wave::Pulse) {
        // tw is the time of the slave's own wrap, counted only before the reset (lim). The saw
        // drops by 2 (j = -1) and the pulse rises by 2 (j = 1).
        const float tw = (1.0f - l.p) / div;
        const bool own = tw <= lim;
        add(own, tw, sw == Wave::Saw ? -1.0f : 1.0f);
        if (sw == Wave::Pulse) {
            // t1 is the falling edge if the slave is still below pw, t2 is the falling edge after
            // its own wrap, and t3 is the falling edge after a reset that restarted it at phase 0.
            const float t1 = (l.w - l.p) / div;
            add(l.p < l.w && t1 <= lim, t1, -1.0f);
            const float t2 = ((1.0f - l.p) + l.w) / div;
            add(own && t2 <= lim, t2, -1.0f);
            const float t3 = fb + l.w / div;
            add(wraps && t3 <= 1.0f, t3, -1.0f);
        }
    }
    const float fp = naive(sw, l.p, l.w, l.sc);
    const float e0 = primed ? l.e0 : 0.0f, e1 = primed ? l.e1 : 0.0f, e2 = primed ? l.e2 : 0.0f;
    r.slave = primed ? (l.prev + e0) + now : fp + now;
    // The pending residuals shift one place forward. after is subtracted and third is negated, as
    // the four-tap sign pattern requires.
    l.e0 = e1 + next;
    l.e1 = e2 - after;
    l.e2 = -third;
    l.prev = fp;
    l.primed = 1.0f;
    // After a reset, the slave phase is the distance travelled since the reset instant, (1 - fb) *
    // dt.
    l.p = wraps ? (1.0f - fb) * l.dt : advance(l.p, l.dt);
    r.next = l;
    return r;
}

// ---- fade, one lane ----
inline float fade_lane(Wave w, float phi, float pw, float amount, float gain, float out) {
    float fund;
    switch (w) {
        case Wave::Sine: return out;
        case Wave::Triangle: fund = -0.810569406f * fade_sin(phi + 0.25f); break;
        case Wave::Saw: fund = -0.636619747f * fade_sin(phi); break;
        default: {
            const float hw = pw * 0.5f;
            fund = (1.27323949f * fade_sin(hw)) * fade_sin((phi - hw) + 0.25f);
        }
    }
    // This is a linear crossfade from out toward gain times the fundamental: amount 0 keeps out
    // and amount 1 gives gain * fund. Sine lanes return before this point.
    return out + amount * (gain * fund - out);
}

// ---- voice filter, one lane ----
struct FilterLane {
    // s holds the four stage states. t holds each stage's sat(e) / e from the previous sample,
    // which serves as a linear gain estimate.
    float g, k, d, s[4], t[4];
};
inline float filter_lane(FilterLane& f, float x, int mode, bool slope24) {
    const float omg = 1.0f - f.g;
    const float c1 = omg * f.s[0];
    const float c2 = (f.t[1] * f.g) * c1 + omg * f.s[1];
    const float c3 = (f.t[2] * f.g) * c2 + omg * f.s[2];
    const float sum = (f.t[3] * f.g) * c3 + omg * f.s[3];
    const float p = (((f.t[0] * f.g) * (f.t[1] * f.g)) * (f.t[2] * f.g)) * (f.t[3] * f.g);
    // sum and p predict stage 4's output as sum + p * u. Solving u = d*x - k*(sum + p*u) gives
    // this division.
    const float u = (f.d * x - f.k * sum) / (1.0f + f.k * p);
    float y[4];
    float e = u;
    for (int i = 0; i < 4; ++i) {
        y[i] = f.g * sat(e) + omg * f.s[i];
        // The state update s = 2y - s is reset to 0 when non-finite, and the ratio to 1, so a NaN
        // cannot persist.
        const float s = 2.0f * y[i] - f.s[i];
        f.s[i] = std::isfinite(s) ? s : 0.0f;
        const float t = sat_ratio(e);
        f.t[i] = std::isfinite(t) ? t : 1.0f;
        e = y[i];
    }
    switch (mode) {
        case 0: return slope24 ? y[3] : y[1];
        // Mode 1 combines the input and the stages with binomial weights: (1, -4, 6, -4, 1) for 24
        // dB and (1, -2, 1) otherwise.
        case 1: return slope24 ? (((u - 4.0f * y[0]) + 6.0f * y[1]) - 4.0f * y[2]) + y[3] : (u - 2.0f * y[0]) + y[1];
        case 2: return slope24 ? (4.0f * y[1] - 8.0f * y[2]) + 4.0f * y[3] : 2.0f * (y[0] - y[1]);
        default: return (u - 2.0f * y[0]) + 2.0f * y[1];
    }
}

}  // namespace ref
