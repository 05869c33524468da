/*
 * Renders the eight-lane oscillator bank: plain waves, phase modulation by a second oscillator,
 * hard sync to a master, and a fade of high notes towards their fundamental. Each entry point
 * turns the runtime Wave into a template argument through dispatch, then walks the requested
 * halves four lanes at a time, reading and writing phase and sync state held on the oscillators.
 * Seeds also give each lane a sine colouring profile and a slow random drift. fade_target computes
 * per-lane fade amounts and gains, and process_avx2 renders both halves in one eight-lane pass.
 */
#include "qel7d/engine/qel_dsp/poly_oscillator.h"

#include <cmath>

#include "base/numbers.h"
#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/xorshift.h"
#include "qel7d/engine/qel_dsp/poly_oscillator_kernels.h"
#include "qel7d/engine/qel_dsp/poly_waves.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::qel_dsp::poly::oscillator {

namespace {

using namespace korvane_dsp::lanes;
using namespace kernels;
namespace waves = qel7d_engine::qel_dsp::poly::waves;

constexpr float TWO_PI = 6.28318548f;

// The naive wave (no corrections); Sine with the lane's shaper.
// The naive (uncorrected) triangle, saw and pulse at phi.
template <Wave W>
[[gnu::always_inline]] inline F4 naive_edges(F4 phi, F4 w) noexcept {
    if constexpr (W == Wave::Triangle) {
        return splat(1.0f) - splat(4.0f) * abs(phi - splat(0.5f));
    } else if constexpr (W == Wave::Saw) {
        return splat(2.0f) * phi - splat(1.0f);
    } else {
        return select(phi < w, splat(1.0f), splat(-1.0f)) - (splat(2.0f) * w - splat(1.0f));
    }
}

template <Wave W>
[[gnu::always_inline]] inline F4 naive_of(const SineLanes& s, std::size_t h, F4 phi, F4 w) noexcept {
    if constexpr (W == Wave::Sine) {
        return shaped_sine(s, h, phi);
    } else {
        return naive_edges<W>(phi, w);
    }
}

// Pure-sine variants for phase modulation: the wave at phi with increment dt, and its naive
// value and slope per cycle.
template <Wave W>
[[gnu::always_inline]] inline F4 pure_value(F4 phi, F4 dt, F4 w) noexcept {
    if constexpr (W == Wave::Sine) {
        return sine_poly(phi);
    } else if constexpr (W == Wave::Triangle) {
        const waves::Parts<F4> p = waves::triangle(phi, dt);
        return p.naive + p.corr;
    } else if constexpr (W == Wave::Saw) {
        const waves::Parts<F4> p = waves::saw(phi, dt);
        return p.naive + p.corr;
    } else {
        const waves::Parts<F4> p = waves::pulse(phi, dt, w);
        return p.naive + p.corr;
    }
}
template <Wave W>
[[gnu::always_inline]] inline F4 pure_naive(F4 phi, F4 w) noexcept {
    if constexpr (W == Wave::Sine) {
        return sine_poly(phi);
    } else {
        return naive_edges<W>(phi, w);
    }
}
// Slope per cycle of the naive wave: sine reads sine_poly a quarter cycle ahead times 2π, triangle
// ±4, saw 2, and pulse 0 between its edges.
template <Wave W>
[[gnu::always_inline]] inline F4 pure_slope(F4 phi) noexcept {
    if constexpr (W == Wave::Sine) {
        return splat(TWO_PI) * sine_poly(phi + splat(0.25f));
    } else if constexpr (W == Wave::Triangle) {
        return select(phi < splat(0.5f), splat(4.0f), splat(-4.0f));
    } else if constexpr (W == Wave::Saw) {
        return splat(2.0f);
    } else {
        return splat(0.0f);
    }
}

template <Wave W>
void run_plain(PolyOscillator& o, const Lane8& pw, Lane8& out, Lane8* base, Lane8* corr, Halves hs) noexcept {
    // process passes null base and corr; process_parts passes both.
    for (std::size_t h = hs.begin; h < hs.end; h += 4) plain_at<W, F4>(o, pw, out, base, corr, h);
}

template <class Fn>
void dispatch(Wave w, Fn&& fn) noexcept {
    switch (w) {
        case Wave::Sine: fn.template operator()<Wave::Sine>(); break;
        case Wave::Triangle: fn.template operator()<Wave::Triangle>(); break;
        case Wave::Saw: fn.template operator()<Wave::Saw>(); break;
        case Wave::Pulse: fn.template operator()<Wave::Pulse>(); break;
    }
}

// ---- phase modulation ----

struct SharedDepth {
    float d;
    F4 at(std::size_t) const noexcept { return splat(d); }
};
struct LaneDepth {
    const Lane8& d;
    F4 at(std::size_t h) const noexcept { return load(d.data() + h); }
};

// Correction of the carrier for one jump of the modulator at signed distance x (samples), where
// the modulator's value steps from u_before to u_after.
template <Wave C>
F4 pm_jump(F4 out, F4 x, F4 pc, F4 dtc, F4 depth, F4 g, F4 u_before, F4 u_after, F4 wc) noexcept {
    // Carrier phase x samples before the current sample.
    const F4 c = pc - dtc * x;
    // Modulated carrier phase just before and just after the modulator's jump.
    const F4 a = waves::wrap01(c + depth * u_before);
    const F4 b = waves::wrap01(c + depth * u_after);
    const F4 hjump = pure_naive<C>(b, wc) - pure_naive<C>(a, wc);
    const F4 ax = abs(x);
    F4 corrected;
    // Sine and Triangle are continuous, so a jump in phase also changes their slope; that change,
    // scaled by the effective increment g, is smoothed with blamp4.
    if constexpr (C == Wave::Sine || C == Wave::Triangle) {
        const F4 dslope = (pure_slope<C>(b) - pure_slope<C>(a)) * g;
        corrected = out + (dslope * blamp4(ax) - (hjump * splat(0.5f)) * waves::jump(x));
    } else {
        corrected = out - (hjump * splat(0.5f)) * waves::jump(x);
    }
    // Only jumps within two samples fall inside the four-point kernels; further ones leave the
    // output as it was.
    return select(ax < splat(2.0f), corrected, out);
}

template <Wave C, Wave M, class Depth>
void run_pm(PolyOscillator& car, PolyOscillator& mod, const Depth& depth_of, const Lane8& cpw, const Lane8& mpw,
            Lane8& cout, Lane8& mout, Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        const F4 depth = depth_of.at(h);
        // Modulator: its own output (Sine pure), the value that drives the carrier and its slope.
        const F4 pm = at(mod.phase, h);
        const F4 dtm = inc_at(mod, h);
        const F4 wm = at(mpw, h);
        const F4 m = pure_value<M>(pm, dtm, wm);
        F4 v = m;
        // Saw and Pulse drive the carrier with their naive value, whose jumps are corrected
        // explicitly below instead of being smeared by their own band-limiting.
        if constexpr (M == Wave::Saw || M == Wave::Pulse) v = pure_naive<M>(pm, wm);
        const F4 slope = pure_slope<M>(pm);
        put(mout, h, m);
        put(mod.phase, h, waves::advance(pm, dtm));

        // Carrier at its modulated phase, residuals at the effective increment.
        const F4 pc = at(car.phase, h);
        const F4 dtc = inc_at(car, h);
        const F4 wc = at(cpw, h);
        const F4 q = waves::wrap01(pc + depth * v);
        // Effective carrier increment: own increment plus depth times the modulator's slope times
        // its increment, e.g. depth 1, saw slope 2, dtc = dtm = 0.01 give 0.03.
        const F4 g = dtc + (depth * slope) * dtm;
        // The magnitude is used and capped at 0.25, since a modulated phase can run backwards or
        // very fast.
        const F4 dq = min(abs(g), splat(0.25f));
        F4 y = pure_value<C>(q, dq, wc);

        // The carrier jumps with a Saw or Pulse modulator: correct those jumps too.
        if constexpr (M == Wave::Saw || M == Wave::Pulse) {
            const F4 div = max(dtm, splat(waves::MIN_INC));
            // Signed distance in samples to the modulator's wrap, where a saw falls and a pulse
            // rises.
            const F4 x0 = waves::in_samples(waves::wrap_distance(pm), div);
            if constexpr (M == Wave::Saw) {
                if (any(abs(x0) < splat(2.0f))) y = pm_jump<C>(y, x0, pc, dtc, depth, g, splat(1.0f), splat(-1.0f), wc);
            } else {
                // Phase past the pulse's falling edge at w, wrapped into 0..1.
                const F4 a = (pm - wm) + splat(1.0f);
                const F4 x1 = waves::in_samples(waves::wrap_distance(a - floor(a)), div);
                // Levels of the zero-mean pulse: high 1 − mean, low −1 − mean.
                const F4 mean = splat(2.0f) * wm - splat(1.0f);
                const F4 high = splat(1.0f) - mean;
                const F4 low = splat(-1.0f) - mean;
                if (any(abs(x0) < splat(2.0f))) y = pm_jump<C>(y, x0, pc, dtc, depth, g, low, high, wc);
                if (any(abs(x1) < splat(2.0f))) y = pm_jump<C>(y, x1, pc, dtc, depth, g, high, low, wc);
            }
        }
        put(cout, h, y);
        // pm_phase keeps the modulated phase q; car.phase advances by dtc alone.
        put(car.pm_phase, h, q);
        put(car.phase, h, waves::advance(pc, dtc));
    }
}

template <class Depth>
void pm_dispatch(PolyOscillator& car, PolyOscillator& mod, const Depth& depth, Wave cw, Wave mw, const Lane8& cpw,
                 const Lane8& mpw, Lane8& cout, Lane8& mout, Halves hs) noexcept {
    dispatch(cw, [&]<Wave C>() {
        dispatch(mw, [&]<Wave M>() { run_pm<C, M>(car, mod, depth, cpw, mpw, cout, mout, hs); });
    });
}

// ---- hard sync ----

struct EventSums {
    F4 now = splat(0.0f);    // J blep4(1 + t): the output sample
    F4 next = splat(0.0f);   // J blep4(t)
    F4 after = splat(0.0f);  // J blep4(1 - t)
    F4 third = splat(0.0f);  // J blep4(2 - t)

    void add(I4 counted, F4 t, F4 j) noexcept {
        // t is clamped to 0..1 before the blep taps are taken.
        const F4 tc = clamp(t, splat(0.0f), splat(1.0f));
        now = now + select(counted, j * blep4(splat(1.0f) + tc), splat(0.0f));
        next = next + select(counted, j * blep4(tc), splat(0.0f));
        after = after + select(counted, j * blep4(splat(1.0f) - tc), splat(0.0f));
        third = third + select(counted, j * blep4(splat(2.0f) - tc), splat(0.0f));
    }
};

template <Wave S, Wave M>
void run_sync(PolyOscillator& slave, PolyOscillator& master, const Lane8& spw, const Lane8& mpw, Lane8& sout,
              Lane8& mout, Halves hs) noexcept {
    SyncState& ss = slave.sync;
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        // A lane is primed after its first sync sample; until then nothing is pending and outputs
        // are not delayed.
        const I4 primed = at(ss.primed, h) == splat(1.0f);

        // Master: one sample late while primed.
        const F4 pm = at(master.phase, h);
        const F4 dtm = inc_at(master, h);
        const F4 ym = value_of<M>(wave_parts<M>(master.sine, h, pm, dtm, at(mpw, h)));
        // The master is emitted one sample late while primed, in step with the slave, which emits
        // its previous sample.
        put(mout, h, select(primed, at(master.sync.prev, h), ym));
        put(master.sync.prev, h, ym);
        const F4 s = pm + dtm;
        const I4 wraps = s >= splat(1.0f);
        put(master.phase, h, select(wraps, s - splat(1.0f), s));
        // fb is the fraction of the sample interval before the master wraps, e.g. pm 0.95, dtm
        // 0.1: overshoot 0.05 is half an increment, so fb = 0.5; the clamp keeps it above zero.
        const F4 fb = clamp(splat(1.0f) - (s - splat(1.0f)) / max(dtm, splat(waves::MIN_INC)), splat(1.17549435e-38f),
                            splat(1.0f));
        // Without a wrap, slave events count anywhere in the interval; with one, only before the
        // reset.
        const F4 limit = select(wraps, fb, splat(1.0f));

        // Slave events between this sample and the next.
        const F4 p = at(slave.phase, h);
        const F4 dt = inc_at(slave, h);
        const F4 w = at(spw, h);
        const F4 div = max(dt, splat(waves::MIN_INC));
        EventSums sum;
        // Slave phase at the moment of reset, wrapped once.
        F4 pr = p + dt * fb;
        pr = select(pr >= splat(1.0f), pr - splat(1.0f), pr);
        // Half the jump from the slave's value at that phase to its value at phase 0.
        const F4 reset_j =
            (naive_of<S>(slave.sine, h, splat(0.0f), w) - naive_of<S>(slave.sine, h, pr, w)) * splat(0.5f);
        sum.add(wraps, fb, reset_j);
        if constexpr (S == Wave::Saw || S == Wave::Pulse) {
            // Saw or pulse slave wrapping on its own before the reset: the saw falls (half-step
            // −1), the pulse rises (+1).
            const F4 tw = (splat(1.0f) - p) / div;
            const I4 own = tw <= limit;
            sum.add(own, tw, splat(S == Wave::Saw ? -1.0f : 1.0f));
            if constexpr (S == Wave::Pulse) {
                // Pulse falling edges: at w in this cycle, at w after its own wrap, and at w after
                // the reset (t3 = fb + w/div).
                const F4 t1 = (w - p) / div;
                sum.add((p < w) & (t1 <= limit), t1, splat(-1.0f));
                const F4 t2 = ((splat(1.0f) - p) + w) / div;
                sum.add(own & (t2 <= limit), t2, splat(-1.0f));
                const F4 t3 = fb + w / div;
                sum.add(wraps & (t3 <= splat(1.0f)), t3, splat(-1.0f));
            }
        }

        const F4 fp = naive_of<S>(slave.sine, h, p, w);
        const F4 e0 = select(primed, at(ss.e0, h), splat(0.0f));
        const F4 e1 = select(primed, at(ss.e1, h), splat(0.0f));
        const F4 e2 = select(primed, at(ss.e2, h), splat(0.0f));
        // Primed lanes output the previous naive sample plus the pending correction e0 and this
        // interval's first tap.
        put(sout, h, select(primed, (at(ss.prev, h) + e0) + sum.now, fp + sum.now));
        // Pending corrections shift one sample per call, each picking up this interval's later
        // taps.
        put(ss.e0, h, e1 + sum.next);
        put(ss.e1, h, e2 - sum.after);
        put(ss.e2, h, -sum.third);
        put(ss.prev, h, fp);
        put(ss.primed, h, splat(1.0f));
        // After a reset the slave phase is the remaining part of the interval times its increment.
        put(slave.phase, h, select(wraps, (splat(1.0f) - fb) * dt, waves::advance(p, dt)));
    }
}

// ---- fade ----

template <Wave W>
void run_fade(const Lane8& phase, const Lane8& pw, const FadeTargets& t, Lane8& out, Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        const F4 phi = at(phase, h);
        F4 fund;
        if constexpr (W == Wave::Triangle) {
            fund = splat(-0.810569406f) * fade_sin(phi + splat(0.25f));
        } else if constexpr (W == Wave::Saw) {
            fund = splat(-0.636619747f) * fade_sin(phi);
        } else {
            const F4 half_w = at(pw, h) * splat(0.5f);
            fund = (splat(1.27323949f) * fade_sin(half_w)) * fade_sin((phi - half_w) + splat(0.25f));
        }
        const F4 o = at(out, h);
        put(out, h, o + at(t.amount, h) * (at(t.gain, h) * fund - o));
    }
}

}  // namespace

// ---- SineProfile ----

SineProfile SineProfile::of(std::uint32_t seed, std::uint64_t lane) {
    // Seed and lane pick a generator, so each lane has its own profile.
    korvane_dsp::xorshift::Xorshift64Star rng(korvane_dsp::xorshift::mix_seed(seed, lane));
    const float u1 = static_cast<float>(rng.next_bipolar());
    const float u2 = static_cast<float>(rng.next_bipolar());
    const float u3 = static_cast<float>(rng.next_bipolar());
    const float u4 = static_cast<float>(rng.next_bipolar());
    const float sign = u3 < 0.0f ? -1.0f : 1.0f;
    SineProfile p;
    // Harmonic levels in dB: third at 2.5·u1 − 35, fifth at 2.5·u2 − 45 with negative sign, second
    // at 6·u4 − 50, with the sign of u3 shared by the second harmonic and the 0.002 DC offset.
    p.h3 = std::pow(10.0f, (2.5f * u1 - 35.0f) / 20.0f);
    p.h5 = -std::pow(10.0f, (2.5f * u2 - 45.0f) / 20.0f);
    p.h2 = sign * std::pow(10.0f, (6.0f * u4 - 50.0f) / 20.0f);
    p.dc = sign * 0.002f;
    return p;
}

namespace {
// NaN -> lo.
constexpr auto clamp_f = base::clamp_or_lo;
}  // namespace

SineCoeffs SineProfile::at(float freq) const noexcept {
    // Harmonics grow 6 % per octave from 110 Hz, held to 0.6..1.4 (440 Hz gives 1.12); each fades
    // linearly to zero as its frequency n·freq rises from 16 kHz to 20 kHz.
    const float k = freq > 1.0f ? clamp_f(1.0f + 0.06f * std::log2(freq / 110.0f), 0.6f, 1.4f) : 1.0f;
    const float g2 = clamp_f((20000.0f - 2.0f * freq) / 4000.0f, 0.0f, 1.0f);
    const float g3 = clamp_f((20000.0f - 3.0f * freq) / 4000.0f, 0.0f, 1.0f);
    const float g5 = clamp_f((20000.0f - 5.0f * freq) / 4000.0f, 0.0f, 1.0f);
    const float a2 = h2 * k * g2;
    const float a3 = h3 * k * g3;
    const float a5 = h5 * k * g5;
    // Read as constant, x, x², x³ and x⁵ coefficients in a pure sine x = sin θ, these give dc + x
    // + a2·cos 2θ + a3·sin 3θ + a5·sin 5θ, by the Chebyshev identities.
    return {dc + a2, 1.0f + 3.0f * a3 + 5.0f * a5, -2.0f * a2, -4.0f * a3 - 20.0f * a5, 16.0f * a5};
}

FadeTarget fade_target(float inc, float os_rate) noexcept {
    // Amount is the larger of two ramps: increment 0.25 to 0.45, and frequency 10 kHz to 18 kHz,
    // e.g. inc 0.3 alone gives 0.25.
    const float by_inc = clamp_f((inc - 0.25f) / 0.2f, 0.0f, 1.0f);
    const float by_freq = clamp_f((inc * os_rate - 10000.0f) / 8000.0f, 0.0f, 1.0f);
    const float amount = by_inc > by_freq ? by_inc : by_freq;
    float gain = 1.0f;
    if (amount > 0.0f && inc > 0.0f) {
        const float x = 3.14159274f * inc;
        const float r = std::sin(x) / x;
        // Gain is sinc⁴(π·inc), computed only when there is something to fade and the increment is
        // positive.
        gain = (r * r) * (r * r);
    }
    return {amount, gain};
}

// ---- PolyOscillator ----

PolyOscillator::PolyOscillator() noexcept { set_drift_seed(DEFAULT_SEED); }

void PolyOscillator::set_drift_seed(std::uint32_t seed) noexcept {
    // Odd base seed; lane i uses s + i for its drift generator and its sine profile, which starts
    // at 110 Hz.
    const std::uint32_t s = seed | 1u;
    for (std::size_t i = 0; i < 8; ++i) {
        drift_lanes[i] = DriftLane{static_cast<std::uint32_t>(s + i), 0.0f, 0.005f};
        profiles[i] = SineProfile::of(s, i);
        sine.set(i, profiles[i].at(110.0f));
    }
    drift.fill(0.0f);
    drift_divider = 0;
}

void PolyOscillator::tick_drift(float depth) noexcept {
    // Zero, negative or NaN depth clears the drift at once.
    if (!(depth > 0.0f)) {
        drift.fill(0.0f);
        return;
    }
    // The walk moves on every second call only.
    if (++drift_divider < 2) return;
    drift_divider = 0;
    for (std::size_t h = 0; h < 8; h += 4) {
        DriftLane* d = drift_lanes + h;
        U4 state = {d[0].state, d[1].state, d[2].state, d[3].state};
        // Linear congruential step per lane; its signed value scaled by 2^−31 gives r, and the
        // walk adds step·r, held to ±1.
        state = state * 1664525u + 1013904223u;
        const F4 r = to_float_signed(state) * splat(0x1p-31f);
        const F4 step = {d[0].step, d[1].step, d[2].step, d[3].step};
        const F4 value =
            clamp(F4{d[0].value, d[1].value, d[2].value, d[3].value} + step * r, splat(-1.0f), splat(1.0f));
        for (std::size_t i = 0; i < 4; ++i) {
            d[i].state = state[i];
            d[i].value = value[i];
        }
        // Published drift is value·depth/8.
        put(drift, h, (value * splat(depth)) * splat(0.125f));
    }
}

void PolyOscillator::process(Wave wave, const Lane8& pw, Lane8& out, Halves hs) noexcept {
    dispatch(wave, [&]<Wave W>() { run_plain<W>(*this, pw, out, nullptr, nullptr, hs); });
}

void PolyOscillator::process_parts(Wave wave, const Lane8& pw, Lane8& out, Lane8& base, Lane8& corr,
                                   Halves hs) noexcept {
    dispatch(wave, [&]<Wave W>() { run_plain<W>(*this, pw, out, &base, &corr, hs); });
}

void PolyOscillator::process_pm(PolyOscillator& mod, float depth, Wave carrier_wave, Wave mod_wave,
                                const Lane8& carrier_pw, const Lane8& mod_pw, Lane8& carrier_out, Lane8& mod_out,
                                Halves hs) noexcept {
    pm_dispatch(*this, mod, SharedDepth{depth}, carrier_wave, mod_wave, carrier_pw, mod_pw, carrier_out, mod_out, hs);
}

void PolyOscillator::process_pm(PolyOscillator& mod, const Lane8& depth, Wave carrier_wave, Wave mod_wave,
                                const Lane8& carrier_pw, const Lane8& mod_pw, Lane8& carrier_out, Lane8& mod_out,
                                Halves hs) noexcept {
    pm_dispatch(*this, mod, LaneDepth{depth}, carrier_wave, mod_wave, carrier_pw, mod_pw, carrier_out, mod_out, hs);
}

void PolyOscillator::process_sync(PolyOscillator& master, Wave slave_wave, Wave master_wave, const Lane8& slave_pw,
                                  const Lane8& master_pw, Lane8& slave_out, Lane8& master_out, Halves hs) noexcept {
    dispatch(slave_wave, [&]<Wave S>() {
        dispatch(master_wave,
                 [&]<Wave M>() { run_sync<S, M>(*this, master, slave_pw, master_pw, slave_out, master_out, hs); });
    });
}

void PolyOscillator::fade(Wave wave, const Lane8& pw, const FadeTargets& targets, Lane8& out,
                          Halves hs) const noexcept {
    if (wave == Wave::Sine) return;
    Lane8 phi;
    // Steps the stored phase back one increment and wraps it, so the fade uses the phase before
    // the last advance.
    for (std::size_t h = hs.begin; h < hs.end; h += 4) put(phi, h, frac(at(phase, h) - inc_at(*this, h)));
    fade_at(wave, phi, pw, targets, out, hs);
}

void fade_at(Wave wave, const Lane8& phase, const Lane8& pw, const FadeTargets& targets, Lane8& out,
             Halves hs) noexcept {
    switch (wave) {
        case Wave::Sine: break;
        case Wave::Triangle: run_fade<Wave::Triangle>(phase, pw, targets, out, hs); break;
        case Wave::Saw: run_fade<Wave::Saw>(phase, pw, targets, out, hs); break;
        case Wave::Pulse: run_fade<Wave::Pulse>(phase, pw, targets, out, hs); break;
    }
}

// ---- AVX2 ----
// Eight lanes per instruction for both halves, AVX2's four-lane forms for one.
KORVANE_AVX2_BEGIN
void PolyOscillator::process_avx2(Wave wave, const Lane8& pw, Lane8& out, Halves hs) noexcept {
    // Both halves take one eight-lane pass at lane 0; a single half uses the four-lane form.
    if (hs.both()) {
        plain_sample<F8>(*this, wave, pw, out, 0);
        return;
    }
    for (std::size_t h = hs.begin; h < hs.end; h += 4) plain_sample<F4>(*this, wave, pw, out, h);
}
KORVANE_AVX2_END

}  // namespace qel7d_engine::qel_dsp::poly::oscillator
