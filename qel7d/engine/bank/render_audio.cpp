// The audio stage of a render: the loop over the block's base frames.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "base/floats.h"
#include "korvane-dsp/lanes.h"

#include "base/numbers.h"
#include "qel7d/engine/bank/block.h"
#include "qel7d/engine/bank/constants.h"
#include "qel7d/engine/bank/render_bank.h"
#include "qel7d/engine/qel_dsp/poly_oscillator_kernels.h"
#include "qel7d/engine/qel_dsp/sub_square.h"
#include "qel7d/engine/qel_dsp/voice_filter_kernels.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::bank {

namespace {

using namespace korvane_dsp::lanes;
using qel_dsp::fast2;
using qel_dsp::adsr::AdsrStage;
namespace osc = qel_dsp::poly::oscillator;

constexpr float DIODE_SCALE = 1.12201846f;
constexpr float RING2_GAIN = 0.47f;
constexpr std::size_t REFRESH_FRAMES = 16;

F4 at(const Lane8& a, std::size_t h) noexcept { return load(a.data() + h); }
void put(Lane8& a, std::size_t h, F4 v) noexcept { store(a.data() + h, v); }

constexpr auto clampf = base::clamp_or_lo;
using base::finite_or_zero;
// One-pole step towards target; a non-finite result is stored as 0.
void smooth(float& v, float target, float k) noexcept { v = finite_or_zero(v + (target - v) * k); }

// The ring diode: 0 at 0, otherwise T(P(c |v|)) / c.
F4 diode(F4 v) noexcept {
    const F4 x = splat(DIODE_SCALE) * abs(v);
    const F4 poly = splat(0.0061f) +
                    x * (splat(-0.3828f) +
                         x * (splat(0.9589f) + x * (splat(-0.3043f) + x * (splat(0.0451f) + x * splat(-0.0025f)))));
    return select(v == splat(0.0f), splat(0.0f), qel_dsp::saturate(poly) / splat(DIODE_SCALE));
}

// Divided difference of log cosh between x1 and x, for |x|, |x1| < 0.5.
float log_cosh_slope_series(float x, float x1) noexcept {
    const float s = x + x1;
    const float p = x * x1;
    float h[10];
    h[0] = 1.0f;
    h[1] = s;
    for (int k = 2; k < 10; ++k) h[k] = s * h[k - 1] - p * h[k - 2];
    return 0.5f * h[1] - (1.0f / 12.0f) * h[3] + (1.0f / 45.0f) * h[5] - (17.0f / 2520.0f) * h[7] +
           (31.0f / 14175.0f) * h[9];
}
float log_tail(float v) noexcept { return std::log1p(std::exp(-2.0f * std::fabs(v))); }

}  // namespace

void RenderBank::refresh(const RenderParams& p, Block& b) noexcept {
    const bool fm_mode = p.xmod_mode == params::CrossModType::Fm;
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        if (b.pitch_moving[i] != 0) {
            smooth(pitch_mod_a[i], b.pitch_target[i], smooth_block);
            smooth(pitch_mod_b[i], pitch_mod_a[i], smooth_block);
            smooth(sweep_mod_a[i], b.sweep_target[i], smooth_block);
            smooth(sweep_mod_b[i], sweep_mod_a[i], smooth_block);
            const auto retune = [&](osc::PolyOscillator& o, float note, float sweep, Wave wave) {
                const float pitch = note + pitch_mod_b[i] + sweep * sweep_mod_b[i];
                const float freq = NOTE0_HZ * fast2(pitch / 12.0f);
                o.inc[i] = osc::increment(freq, p.os_rate);
                if (wave == Wave::Sine) o.sine.set(i, fm_mode ? PURE_SINE : o.profiles[i].at(freq));
            };
            retune(osc1, b.note1[i], b.sweep1, p.osc1_wave);
            retune(osc2, b.note2[i], b.sweep2, p.osc2_wave);
        }
        if (b.pw_moving[i] != 0) {
            smooth(pw1_mod[i], b.pw1_target[i], smooth_5ms_16);
            smooth(pw2_mod[i], b.pw2_target[i], smooth_5ms_16);
            b.pw1[i] = clampf(p.pw1 + pw1_mod[i], 0.05f, 0.95f);
            b.pw2[i] = clampf(p.pw2 + pw2_mod[i], 0.05f, 0.95f);
        }
        if (b.xmod_moving[i] != 0) {
            smooth(xmod_amount_mod[i], b.xmod_target[i], smooth_5ms_16);
            b.xmod_amount[i] = std::max(p.fm_amount + xmod_amount_mod[i], 0.0f);
        }
        if (b.pitch_moving[i] != 0) fade_targets_of(p, i, b);
        if (b.pan_moving[i] != 0) {
            smooth(pan_mod[i], b.pan_target[i], smooth_5ms_16);
            const float angle = (clampf(pan_mod[i], -1.0f, 1.0f) + 1.0f) * (PI / 4.0f);
            b.gain_l[i] = SQRT2 * std::cos(angle) * p.stack_gain;
            b.gain_r[i] = SQRT2 * std::sin(angle) * p.stack_gain;
        }
    }
    if (b.any_pitch && !reference_) {
        b.faded1 = b.faded2 = b.faded_sub = false;
        for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
            b.faded1 |= b.fade1.amount[i] > 0.0f;
            b.faded2 |= b.fade2.amount[i] > 0.0f;
            b.faded_sub |= b.fade_sub.amount[i] > 0.0f;
        }
    }
}

// The audio stage's work around the filter, which runs the block's samples: per frame the
// amplitudes and the frame's end, per sample the output, and in the gaps of each sample's filter
// step the next sample's sources.
struct RenderBank::AudioLoop {
    RenderBank* bank;
    const RenderParams* p;
    const LaneView* view;
    Block* block;
    Frame* frame;
    float* left;
    float* right;
    std::size_t frames;
    std::size_t factor;
    bool any_moving;
    // Two plain oscillators share nothing: the first runs in the first gap, the second in the
    // next (null: not needed), and their mix follows the second.
    bool apart;
    osc::PolyOscillator* first;
    osc::PolyOscillator* second;
    bool sub;
    bool noise;

    AudioLoop(RenderBank& k, const RenderParams& params, const LaneView& v, Block& b, Frame& f, float* l,
              float* r) noexcept
        : bank(&k),
          p(&params),
          view(&v),
          block(&b),
          frame(&f),
          left(l),
          right(r),
          frames(b.frames),
          factor(params.factor > 0 ? static_cast<std::size_t>(params.factor) : 1),
          any_moving(b.any_pitch || b.any_pw || b.any_xmod || b.any_pan),
          apart(!params.sync && !b.fm_active && params.ring == RingMode::None),
          first(b.osc1_needed ? &k.osc1 : nullptr),
          second(b.osc2_needed ? &k.osc2 : nullptr),
          sub(params.sub_level != 0.0f),
          noise(params.noise_level != 0.0f) {}
    // The first frame's amplitudes and sample's sources; each sample's gaps then run the next one's.
    void begin() const noexcept {
        frame->amp = block->steady_amp;
        refresh_at(0);
        bank->sources(*p, *block, *frame);
    }

    void start_frame(std::size_t j) const noexcept { bank->amplitudes(*p, *view, *block, *frame, j); }
    // The gaps of the frame's last sample run the next frame's first sources, so its refresh comes
    // first; the two touch nothing in common.
    void next_frame(std::size_t j) const noexcept { refresh_at(j + 1); }
    void refresh_at(std::size_t j) const noexcept {
        if (j % REFRESH_FRAMES == 0 && any_moving) {
            bank->refresh(*p, *block);
            frame->gains_dirty |= block->any_pan;
        }
    }
    void sample(std::size_t j, std::size_t r) const noexcept {
        bank->add_output(*block, *frame, left + j * factor + r, right + j * factor + r);
    }
    void end_frame(std::size_t) const noexcept { bank->end_frame(*p, *view, *block); }

    // The filter runs this four times a sample with `part` a constant, so each place keeps only its
    // own branch; V is the filter kernel's vector type, and the oscillators run in its width.
    template <class V>
    [[gnu::always_inline]] void operator()(int part, V) const noexcept {
        switch (part) {
            case 0:
                if (!apart) return this->part<0>();
                if (first != nullptr) plain<V>(*first, p->osc1_wave, block->pw1, frame->out1);
                return;
            case 1:
                if (!apart) return this->part<1>();
                if (second != nullptr) plain<V>(*second, p->osc2_wave, block->pw2, frame->out2);
                if (block->faded1 || block->faded2) return this->part<1>();
                mix();
                return;
            case 2:
                if (sub) this->part<2>();
                return;
            default:
                if (noise) this->part<3>();
                return;
        }
    }
    // The oscillator's own step, compiled in place: the bits of process() and process_avx2().
    template <class V>
    [[gnu::always_inline]] void plain(osc::PolyOscillator& o, Wave w, const Lane8& pw, Lane8& out) const noexcept {
        if constexpr (std::is_same_v<V, F8>) {
            osc::kernels::plain_sample<F8>(o, w, pw, out, 0);
        } else {
            for (std::size_t h = block->halves.begin; h < block->halves.end; h += 4)
                osc::kernels::plain_sample<F4>(o, w, pw, out, h);
        }
    }
    // What the mix step gives without ring modulation.
    void mix() const noexcept {
        const F4 osc1_level = splat(p->osc1_level);
        const F4 osc2_level = splat(p->osc2_level);
        Frame& f = *frame;
        for (std::size_t h = block->halves.begin; h < block->halves.end; h += 4)
            put(f.mix, h, osc1_level * at(f.out1, h) + osc2_level * at(f.out2, h));
    }
    template <int PART>
    [[gnu::noinline, gnu::flatten]] void part() const noexcept {
        bank->sources_part(*p, *block, *frame, PART);
    }
};

void RenderBank::sources(const RenderParams& p, const Block& b, Frame& f) noexcept {
    for (int part = 0; part < qel_dsp::filter::GAPS; ++part) sources_part(p, b, f, part);
}

void RenderBank::sources_part(const RenderParams& p, const Block& b, Frame& f, int part) noexcept {
    switch (part) {
        case 0: oscillators(p, b, f); break;
        case 1:
            oscillator_fades(p, b, f);
            mix_oscillators(p, b, f);
            break;
        case 2: add_sub(p, b, f); break;
        default: add_noise(p, b, f); break;
    }
}

namespace {

// Two banks' loops in step: each piece of the first's work before the same piece of the second's.
// In the gaps each bank's oscillators run in its own width: eight lanes where it renders both
// halves.
template <class Loop>
struct BothLoops {
    const Loop& a;
    const Loop& b;
    std::size_t frames;
    std::size_t factor;

    void start_frame(std::size_t j) const noexcept {
        a.start_frame(j);
        b.start_frame(j);
    }
    void next_frame(std::size_t j) const noexcept {
        a.next_frame(j);
        b.next_frame(j);
    }
    void sample(std::size_t j, std::size_t r) const noexcept {
        a.sample(j, r);
        b.sample(j, r);
    }
    void end_frame(std::size_t j) const noexcept {
        a.end_frame(j);
        b.end_frame(j);
    }
    template <class V>
    [[gnu::always_inline]] void operator()(int part, V) const noexcept {
        for (const Loop* l : {&a, &b}) {
            if (l->block->halves.both()) {
                (*l)(part, F8{});
            } else {
                (*l)(part, F4{});
            }
        }
    }
};

}  // namespace

// The steps are written apart to be read and timed apart; flattened, the loop runs as one body
// inside the filter's.
[[gnu::flatten]] void RenderBank::audio(const RenderParams& p, const LaneView& v, float* left, float* right,
                                        Block& b) noexcept {
    if (b.frames == 0) return;
    Frame f;
    const AudioLoop loop(*this, p, v, b, f, left, right);
    loop.begin();
    qel_dsp::filter::kernels::run(filter, f.mix, f.y, b.halves, loop);
}

void RenderBank::amplitudes(const RenderParams& p, const LaneView& v, const Block& b, Frame& f,
                            std::size_t j) noexcept {
    const std::size_t lo = b.halves.begin, hi = b.halves.end;
    if (!b.steady) {
        for (std::size_t i = lo; i < hi; ++i) {
            const bool gate = v.gate[i] != 0;
            float e1, e2;
            if (b.envelopes_steady) {
                e1 = env1[i].level;
                e2 = env2[i].level;
            } else {
                if (j == 0 && b.started[i] != 0) {
                    env1[i].stage = AdsrStage::Attack;
                    env2[i].stage = AdsrStage::Attack;
                }
                for (AdsrCore* e : {&env1[i], &env2[i]}) {
                    if (e->exponential) {
                        e->tick_exponential(gate);
                    } else {
                        e->tick_linear(gate);
                    }
                }
                e1 = clampf(env1[i].level, 0.0f, 1.0f);
                e2 = clampf(env2[i].level, 0.0f, 1.0f);
            }
            smooth(amp_mod[i], b.amp_target[i], smooth_5ms);
            float a = 0.0f;
            if (v.active[i] != 0) {
                if (p.amp_gate) {
                    a = gate ? 1.0f : 0.0f;
                } else {
                    a = std::max(0.0f, amp_mod[i] + b.env1_amp_weight[i] * e1 + b.env2_amp_weight[i] * e2);
                }
            }
            f.amp[i] = a * lane_gain[i];
        }
        f.gains_dirty = true;
    }
    if (f.gains_dirty) {
        for (std::size_t h = lo; h < hi; h += 4) {
            put(f.amp_l, h, at(f.amp, h) * at(b.gain_l, h));
            put(f.amp_r, h, at(f.amp, h) * at(b.gain_r, h));
        }
        f.gains_dirty = false;
    }
}

void RenderBank::oscillators(const RenderParams& p, const Block& b, Frame& f) noexcept {
    const qel_dsp::Halves hs = b.halves;
    const std::size_t lo = hs.begin, hi = hs.end;
    const Wave w1 = p.osc1_wave;
    const Wave w2 = p.osc2_wave;
    if (p.sync) {
        osc1.process_sync(osc2, w1, w2, b.pw1, b.pw2, f.out1, f.out2, hs);
    } else if (b.fm_active) {
        if (b.any_xmod) {
            osc1.process_pm(osc2, b.xmod_amount, w1, w2, b.pw1, b.pw2, f.out1, f.out2, hs);
        } else {
            osc1.process_pm(osc2, p.fm_amount, w1, w2, b.pw1, b.pw2, f.out1, f.out2, hs);
        }
    } else {
        // The bank's AVX2 steps follow the filter's switch, so one switch picks the instruction set.
        const bool wide = filter.wide;
        const auto plain = [&](osc::PolyOscillator& o, Wave w, const Lane8& pw, Lane8& out) {
            if (wide) {
                o.process_avx2(w, pw, out, hs);
            } else {
                o.process(w, pw, out, hs);
            }
        };
        if (b.osc1_needed) plain(osc1, w1, b.pw1, f.out1);
        if (p.ring == RingMode::Ring2) {
            if (w2 == Wave::Sine || w2 == Wave::Triangle) {
                plain(osc2, w2, b.pw2, f.out2);
                ring2_smooth(f, lo, hi);
            } else {
                // Saw or Pulse: the shaper needs the jump apart from its corrections.
                osc2.process_parts(w2, b.pw2, f.out2, f.base, f.corr, hs);
                for (std::size_t h = lo; h < hi; h += 4) {
                    const F4 c = at(f.corr, h);
                    const F4 q = w2 == Wave::Saw
                                     ? qel_dsp::saturate(splat(8.0f) * at(f.base, h)) + splat(qel_dsp::SAT_PEAK) * c
                                     : splat(qel_dsp::SAT_PEAK) * (at(f.base, h) + c);
                    put(f.ring, h, (splat(RING2_GAIN) * at(f.out1, h)) * q);
                }
            }
        } else {
            if (b.osc2_needed) plain(osc2, w2, b.pw2, f.out2);
            if (p.ring == RingMode::Ring1) {
                for (std::size_t h = lo; h < hi; h += 4) {
                    const F4 a = at(f.out1, h);
                    const F4 half = at(f.out2, h) * splat(0.5f);
                    put(f.ring, h, diode(a + half) - diode(a - half));
                }
            }
        }
    }
}

void RenderBank::ring2_smooth(Frame& f, std::size_t lo, std::size_t hi) noexcept {
    if (!ring2_valid) {
        for (std::size_t i = lo; i < hi; ++i)
            ring2_state[i] = {finite_or_zero(8.0f * f.out2[i]), std::numeric_limits<float>::quiet_NaN()};
        ring2_valid = true;
    }
    for (std::size_t i = lo; i < hi; ++i) {
        const float x = 8.0f * f.out2[i];
        const float x1 = ring2_state[i][0];
        float tail = std::numeric_limits<float>::quiet_NaN();
        float q;
        if (std::fabs(x) < 0.5f && std::fabs(x1) < 0.5f) {
            q = log_cosh_slope_series(x, x1);
        } else if (std::fabs(x - x1) < 0.001f) {
            q = std::tanh((x + x1) / 2.0f);
        } else {
            const float lx = log_tail(x);
            const float cached = ring2_state[i][1];
            const float lx1 = std::isnan(cached) ? log_tail(x1) : cached;
            q = ((std::fabs(x) - std::fabs(x1)) + (lx - lx1)) / (x - x1);
            tail = lx;
        }
        if (!std::isfinite(x)) tail = std::numeric_limits<float>::quiet_NaN();
        ring2_state[i] = {finite_or_zero(x), tail};
        f.ring[i] = RING2_GAIN * f.out1[i] * q;
    }
}

void RenderBank::oscillator_fades(const RenderParams& p, const Block& b, Frame& f) const noexcept {
    // Towards the fundamental; ring outputs are already taken.
    const qel_dsp::Halves hs = b.halves;
    const Wave w1 = p.osc1_wave;
    const Wave w2 = p.osc2_wave;
    if (b.faded1) {
        if (!p.sync && b.fm_active) {
            for (std::size_t i = hs.begin; i < hs.end; ++i) f.phi[i] = osc1.pm_sample_phase(i);
            osc::fade_at(w1, f.phi, b.pw1, b.fade1, f.out1, hs);
        } else if (!b.fm_active) {
            osc1.fade(w1, b.pw1, b.fade1, f.out1, hs);
        }
    }
    if (b.faded2) {
        if (p.sync) {
            // The master's output runs one sample late.
            for (std::size_t i = hs.begin; i < hs.end; ++i) {
                const float x = osc2.phase[i] - 2.0f * osc2.inc[i];
                f.phi[i] = x - std::floor(x);
            }
            osc::fade_at(w2, f.phi, b.pw2, b.fade2, f.out2, hs);
        } else {
            osc2.fade(w2, b.pw2, b.fade2, f.out2, hs);
        }
    }
}

void RenderBank::mix_oscillators(const RenderParams& p, const Block& b, Frame& f) const noexcept {
    const Lane8& first = p.ring != RingMode::None ? f.ring : f.out1;
    const F4 osc1_level = splat(p.osc1_level);
    const F4 osc2_level = splat(p.osc2_level);
    for (std::size_t h = b.halves.begin; h < b.halves.end; h += 4)
        put(f.mix, h, osc1_level * at(first, h) + osc2_level * at(f.out2, h));
}

void RenderBank::add_sub(const RenderParams& p, const Block& b, Frame& f) noexcept {
    // A band-limited square an octave below.
    if (p.sub_level == 0.0f) return;
    const Lane8& src_inc = p.sync ? osc2.inc : osc1.inc;
    const osc::FadeTargets* fade = b.faded_sub ? &b.fade_sub : nullptr;
    if (filter.wide) {
        qel_dsp::poly::sub::step_avx2(sub_phase, src_inc, p.sub_level, fade, f.mix, b.halves);
    } else {
        qel_dsp::poly::sub::step(sub_phase, src_inc, p.sub_level, fade, f.mix, b.halves);
    }
}

void RenderBank::add_noise(const RenderParams& p, const Block& b, Frame& f) noexcept {
    if (p.noise_level == 0.0f) return;
    const F4 noise_level = splat(p.noise_level);
    noise.tick(p.pink, f.nz.data(), b.halves);
    for (std::size_t h = b.halves.begin; h < b.halves.end; h += 4)
        put(f.mix, h, at(f.mix, h) + noise_level * at(f.nz, h));
}

// Both banks' blocks in step, each sample of the one before the same sample of the other, so every
// output sample receives the two banks' additions in the order two renders give them. Where the
// two filters cannot run as one kernel, the first bank's block and then the second's give the same
// order.
void RenderBank::audio_pair(PairPart first, PairPart second, const RenderParams& p, float* left,
                            float* right) noexcept {
    RenderBank &a = first.bank, &b = second.bank;
    const qel_dsp::Halves ha = first.block.halves, hb = second.block.halves;
    Frame fa, fb;
    const AudioLoop la(a, p, first.view, first.block, fa, left, right);
    const AudioLoop lb(b, p, second.view, second.block, fb, left, right);
    la.begin();
    lb.begin();
    const BothLoops<AudioLoop> both{la, lb, la.frames, la.factor};
    if (qel_dsp::filter::kernels::run_pair(a.filter, fa.mix, fa.y, ha, b.filter, fb.mix, fb.y, hb, both)) return;
    qel_dsp::filter::kernels::run(a.filter, fa.mix, fa.y, ha, la);
    qel_dsp::filter::kernels::run(b.filter, fb.mix, fb.y, hb, lb);
}

void RenderBank::add_output(const Block& b, const Frame& f, float* left, float* right) const noexcept {
    if (b.halves.both()) {
        const L8 yl = load8(f.y.data());
        *left += hsum(yl * load8(f.amp_l.data()));
        *right += hsum(yl * load8(f.amp_r.data()));
    } else {
        // The idle half would add exact zeros: its amplitudes are 0.
        const std::size_t h = b.halves.begin;
        const F4 yh = at(f.y, h);
        *left += hsum(yh * at(f.amp_l, h));
        *right += hsum(yh * at(f.amp_r, h));
    }
}

void RenderBank::end_frame(const RenderParams& p, const LaneView& v, const Block& b) noexcept {
    // Ages and the ends of faded voices; the filter ramps its coefficients itself.
    const float age_limit = p.lfo1_delay + p.lfo1_fade;
    const float frame_time = 1.0f / b.base_rate;
    // Four lanes per instruction and no branch per lane: a lane below the limit moves on, never past it.
    const F4 limit = splat(age_limit);
    for (std::size_t h = 0; h < LANES; h += 4) {
        const F4 a = at(age, h);
        const F4 moved = a + splat(frame_time);
        put(age, h, select(a < limit, select(limit < moved, limit, moved), a));
    }
    if (b.envelopes_steady) return;
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        if (v.active[i] == 0) continue;
        if (v.gate[i] != 0) {
            lane_gain[i] = 1.0f;
            continue;
        }
        const bool idle1 = env1[i].stage == AdsrStage::Idle;
        const bool idle2 = env2[i].stage == AdsrStage::Idle;
        const bool finished = b.env1_amp && b.env2_amp ? idle1 && idle2
                              : b.env1_amp             ? idle1
                              : b.env2_amp             ? idle2
                                                       : true;
        if (!finished && choked[i] == 0) continue;
        lane_gain[i] -= b.lane_fade_step;
        if (lane_gain[i] <= 0.0f) {
            v.active[i] = 0;
            lane_gain[i] = 1.0f;
            choked[i] = 0;
        }
    }
}

}  // namespace qel7d_engine::bank
