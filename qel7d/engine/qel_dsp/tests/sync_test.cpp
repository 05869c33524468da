/*
 * Tests the hard-sync path of PolyOscillator::process_sync, in which each master wrap restarts the
 * slave. A randomized test checks the eight lanes' outputs and every piece of sync state against
 * the scalar reference ref::sync_lane, bit for bit, over several calls in a row. Three hand-built
 * cases cover a wrap that lands exactly on the next sample, the one-sample delay once a lane is
 * primed, and a slave wrap that falls after the reset. A last test renders a periodic synced
 * signal and requires its off-harmonic power to sit a set margin below that of a naive render.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/tests/lane_inputs.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"
#include "qel7d/engine/qel_dsp/tests/spectrum.h"

namespace {

using namespace qel7d_engine::qel_dsp::poly::oscillator;

using lanes_in::filled;
using lanes_in::WAVES;

// Snapshot of lane i. The values go in the order ref::SyncLane takes them, and the tests read them
// back as p, pm, prev, e0, e1, e2, primed and mprev.
ref::SyncLane lane_of(const PolyOscillator& s, const PolyOscillator& m, const Lane8& spw, const Lane8& mpw,
                      std::size_t i) {
    return {s.phase[i],
            s.inc[i],
            spw[i],
            m.phase[i],
            m.inc[i],
            mpw[i],
            ref::coeffs_of(s, i),
            ref::coeffs_of(m, i),
            s.sync.prev[i],
            s.sync.e0[i],
            s.sync.e1[i],
            s.sync.e2[i],
            s.sync.primed[i],
            m.sync.prev[i]};
}

TEST(HardSyncTest, MatchesScalarReferenceBitForBitOverSeveralSamples) {
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    for (int trial = 0; trial < 3000; ++trial) {
        PolyOscillator slave, master;
        Lane8 spw, mpw;
        for (std::size_t i = 0; i < 8; ++i) {
            slave.inc[i] = gen.inc();
            // When pick(3) returns 0 the master runs at 0.2..0.9 cycles per sample, so wraps
            // inside the interval are frequent.
            master.inc[i] = gen.pick(3) == 0 ? gen.uniform(0.2f, 0.9f) : gen.inc();
            spw[i] = gen.pw();
            mpw[i] = gen.pw();
            slave.phase[i] = gen.phase(slave.inc[i], spw[i]);
            // Master phases that wrap within the interval, or exactly at the next sample.
            master.phase[i] = gen.pick(4) == 0 ? 1.0f - master.inc[i] : gen.phase(master.inc[i], mpw[i]);
            // Keeps the master phase in [0, 1): a value at or past 1, or below 0, is replaced by
            // 0.
            if (master.phase[i] >= 1.0f || master.phase[i] < 0.0f) master.phase[i] = 0.0f;
            // primed is held as a float, 0 or 1, so both states are tried.
            slave.sync.primed[i] = static_cast<float>(gen.pick(2));
            slave.sync.prev[i] = gen.uniform(-1.0f, 1.0f);
            slave.sync.e0[i] = gen.uniform(-0.5f, 0.5f);
            slave.sync.e1[i] = gen.uniform(-0.5f, 0.5f);
            slave.sync.e2[i] = gen.uniform(-0.1f, 0.1f);
            master.sync.prev[i] = gen.uniform(-1.0f, 1.0f);
            slave.sine.set(i, slave.profiles[i].at(gen.uniform(50.0f, 9000.0f)));
        }
        // The slave wave changes every trial and the master wave every four trials, so each run of
        // 16 trials covers all 16 pairs of the four WAVES.
        const Wave sw = WAVES[trial % 4], mw = WAVES[(trial / 4) % 4];
        for (int step = 0; step < 4; ++step) {
            // process_sync updates slave and master in place, so each lane is captured before the
            // call and the reference starts from that state.
            ref::SyncLane before[8];
            for (std::size_t i = 0; i < 8; ++i) before[i] = lane_of(slave, master, spw, mpw, i);
            Lane8 so, mo;
            slave.process_sync(master, sw, mw, spw, mpw, so, mo);
            for (std::size_t i = 0; i < 8; ++i) {
                const ref::SyncOut r = ref::sync_lane(sw, mw, before[i]);
                const ref::SyncLane after = lane_of(slave, master, spw, mpw, i);
                ASSERT_TRUE(ref::same_bits(so[i], r.slave))
                    << "trial " << trial << " step " << step << " lane " << i << " slave " << int(sw) << " master "
                    << int(mw) << ": " << so[i] << " vs " << r.slave;
                ASSERT_TRUE(ref::same_bits(mo[i], r.master));
                // Every state field left by the call must equal the reference's next state, so an
                // error that would only show in a later sample fails here.
                for (auto [got, want] : {std::pair{after.p, r.next.p},
                                         {after.pm, r.next.pm},
                                         {after.prev, r.next.prev},
                                         {after.e0, r.next.e0},
                                         {after.e1, r.next.e1},
                                         {after.e2, r.next.e2},
                                         {after.primed, r.next.primed},
                                         {after.mprev, r.next.mprev}})
                    ASSERT_TRUE(ref::same_bits(got, want)) << "trial " << trial << " lane " << i;
            }
        }
    }
}

// The master at 0.75 with increment 0.25 reaches exactly 1.0, so the wrap falls at fb = 1. The
// slave is then at 0.45, and the saw's drop from 2·0.45 − 1 = −0.1 to −1 gives j = −0.45; all of
// it goes into e0, e1 and e2, not into the current output. Lane 2 stands for all eight, which get
// the same inputs.
TEST(HardSyncTest, WrapExactlyAtTheNextSampleDefersTheWholeJump) {
    PolyOscillator slave, master;
    master.phase.fill(0.75f);
    master.inc.fill(0.25f);
    slave.phase.fill(0.4f);
    slave.inc.fill(0.05f);
    Lane8 so, mo;
    slave.process_sync(master, Wave::Saw, Wave::Saw, filled(0.5f), filled(0.5f), so, mo);
    // fb = 1: the reset counts at t = 1; the slave restarts at exactly 0.
    const float j = (-1.0f - (2.0f * 0.45f - 1.0f)) * 0.5f;
    EXPECT_EQ(slave.phase[2], 0.0f);
    EXPECT_EQ(master.phase[2], 0.0f);
    EXPECT_EQ(so[2], 2.0f * 0.4f - 1.0f);  // blep4(2) = 0: no correction of the output sample
    EXPECT_FLOAT_EQ(slave.sync.e0[2], j / 12.0f);
    EXPECT_FLOAT_EQ(slave.sync.e1[2], -j);
    EXPECT_FLOAT_EQ(slave.sync.e2[2], -j / 12.0f);
    EXPECT_FLOAT_EQ(mo[2], (2.0f * 0.75f - 1.0f) - 1.0f / 12.0f);  // unprimed: the sample now
}

// The master sine at 0.1 stepping 0.01 does not wrap, so the triangle slave's output is its naive
// value 1 − 4|0.3 − 0.5| = 0.2.
TEST(HardSyncTest, PrimedOutputsRunOneSampleLate) {
    PolyOscillator slave, master;
    master.phase.fill(0.1f);
    master.inc.fill(0.01f);
    slave.phase.fill(0.3f);
    slave.inc.fill(0.013f);
    Lane8 so, mo, so2, mo2;
    slave.process_sync(master, Wave::Triangle, Wave::Sine, filled(0.5f), filled(0.5f), so, mo);
    EXPECT_EQ(so[0], 1.0f - 4.0f * std::fabs(0.3f - 0.5f));  // no master wrap: naive corners stay
    const float master_now = mo[0];
    // The first call leaves the lanes primed, so this call must return the first call's values.
    slave.process_sync(master, Wave::Triangle, Wave::Sine, filled(0.5f), filled(0.5f), so2, mo2);
    EXPECT_EQ(mo2[0], master_now);
    EXPECT_EQ(so2[0], so[0]);  // previous naive value plus the (zero) corrections due
    // Clearing primed (a control step without sync) makes the next call output the current
    // sample, so it is heard twice.
    slave.sync.primed.fill(0.0f);
    Lane8 so3, mo3;
    slave.process_sync(master, Wave::Triangle, Wave::Sine, filled(0.5f), filled(0.5f), so3, mo3);
    // The test expects this unprimed output to equal what the call leaves in master.sync.prev.
    EXPECT_EQ(mo3[0], master.sync.prev[0]);
}

TEST(HardSyncTest, OwnWrapAfterTheResetIsNotCounted) {
    PolyOscillator slave, master;
    master.phase.fill(0.95f);
    master.inc.fill(0.1f);  // wraps at fb = 0.5
    slave.phase.fill(0.98f);
    slave.inc.fill(0.03f);  // own wrap at t = 0.667, after the reset
    Lane8 so, mo;
    slave.process_sync(master, Wave::Saw, Wave::Sine, filled(0.5f), filled(0.5f), so, mo);
    // fb is the part of the sample before the master wraps: 1 − 0.05 / 0.1 = 0.5.
    const float fb = 1.0f - (0.95f + 0.1f - 1.0f) / 0.1f;
    float pr = 0.98f + 0.03f * fb;
    // Wraps the slave's phase at the reset if the slave passed 1 first; with these numbers 0.995
    // stays as it is.
    if (pr >= 1.0f) pr -= 1.0f;
    // Half of the saw's drop from 2·0.995 − 1 = 0.99 to −1, so j = −0.995.
    const float j = (-1.0f - (2.0f * pr - 1.0f)) * 0.5f;
    EXPECT_FLOAT_EQ(slave.sync.e2[0], -j * ref::blep4(2.0f - fb));
    EXPECT_NEAR(slave.phase[0], (1.0f - fb) * 0.03f, 1e-7f);
}

// ---- band-limiting ----

constexpr std::size_t N = 4096;
constexpr std::size_t M = 61;   // master bin; the output repeats with the master's period
constexpr double RATIO = 2.37;  // slave / master frequency

TEST(HardSyncTest, BandLimitedAliasFarLessThanNaive) {
    struct Case {
        const char* name;
        Wave s, m;
        double margin_db;
    };
    const Case cases[] = {{"saw slave", Wave::Saw, Wave::Sine, 20.0},
                          {"pulse slave", Wave::Pulse, Wave::Saw, 20.0},
                          {"triangle slave", Wave::Triangle, Wave::Saw, 15.0},
                          {"sine slave", Wave::Sine, Wave::Triangle, 15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolyOscillator slave, master;
        // M master cycles fit in N samples, so the master's partials fall on multiples of bin M,
        // and the slave, restarted every master period, repeats with the same period.
        const float dtm = static_cast<float>(M) / N;
        master.inc.fill(dtm);
        slave.inc.fill(static_cast<float>(RATIO * M / N));
        for (std::size_t i = 0; i < 8; ++i) slave.sine.set(i, SineCoeffs{});
        std::vector<float> bl(N), nv(N);
        Lane8 so, mo;
        // The warm-up is M whole master periods, so recording ideally starts at the phase that the
        // naive render below takes as 0 at n = 0.
        for (std::size_t n = 0; n < N; ++n)  // settle into the periodic state
            slave.process_sync(master, c.s, c.m, filled(0.3f), filled(0.5f), so, mo);
        for (std::size_t n = 0; n < N; ++n) {
            slave.process_sync(master, c.s, c.m, filled(0.3f), filled(0.5f), so, mo);
            bl[n] = so[0];
            // Naive: the slave's phase is the time since the master's last wrap times its rate.
            const double pm = static_cast<double>((n * M) % N) / N;
            double ps = pm * RATIO;
            ps -= std::floor(ps);
            nv[n] = ref::naive(c.s, static_cast<float>(ps), 0.3f, ref::PURE);
        }
        const auto [a_bl, a_nv, l_bl, l_nv] = spectrum::compare(c.name, bl, nv, M);
        // Bins up to N/2 give the full band and bins up to N/4 its lower half; in both, the
        // band-limited render must beat the naive one by the case's margin.
        EXPECT_LT(a_bl, a_nv - c.margin_db);
        EXPECT_LT(l_bl, l_nv - c.margin_db);
    }
}

}  // namespace
