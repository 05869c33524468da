// The held-chord workload and its timing, as the peer bench that measures the peer synths runs it
// (kept identical so the ratios compare; one process invocation = one measurement):
//   block 0: note-ons for the whole chord and the host's parameter values, frame 0
//   warm-up: 0.5 s of blocks, not measured
//   held:    10 s of blocks, thread CPU time measured (CLOCK_THREAD_CPUTIME_ID, see Runner)
//   tail:    note-offs at frame 0 of the first tail block, then 5 s of blocks, measured the same way
// Prints one JSON line on stdout with the figures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>
#include <xmmintrin.h>

namespace pb {

struct NoteEv {
    uint32_t frame;
    bool on;
    int key;
    int vel;  // MIDI 0..127
};

struct Options {
    int n = 1;  // notes in the chord
    double sr = 48000.0;
    int block = 256;
    double warm_s = 0.5;
    double held_s = 10.0;
    double tail_s = 5.0;
    int vel = 100;
    bool ftz = false;       // set FTZ|DAZ in the host thread (off by default: MXCSR untouched)
    std::string label;      // free text copied into the JSON
    std::string dump;       // optional path: raw float32 interleaved stereo of the whole render
    std::vector<int> keys;  // --keys a,b,c: play exactly these keys instead of chord_keys(n)
};

// Chord of n distinct keys from C3 (MIDI 48, C4 = 60): n <= 31 spread evenly over 30 semitones
// (two and a half octaves), more than 31 chromatic from 48 upwards.
inline std::vector<int> chord_keys(int n) {
    std::vector<int> k;
    if (n <= 1) return {48};
    if (n <= 31) {
        for (int i = 0; i < n; ++i) k.push_back(48 + (i * 30) / (n - 1));
        // (i*30)/(n-1) is strictly increasing for n-1 <= 30, so the keys are distinct
    } else {
        for (int i = 0; i < n; ++i) k.push_back(48 + i);
    }
    return k;
}

inline int64_t clock_ns(clockid_t c) {
    timespec ts;
    clock_gettime(c, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
inline int64_t thread_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }
inline int64_t process_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }
inline int64_t mono_ns() { return clock_ns(CLOCK_MONOTONIC); }

// Cost of one pair of CLOCK_THREAD_CPUTIME_ID reads, median of 11 batches of 2000.
inline double timer_pair_overhead_ns() {
    std::vector<double> v;
    for (int b = 0; b < 11; ++b) {
        int64_t t0 = thread_ns();
        for (int i = 0; i < 2000; ++i) {
            volatile int64_t a = thread_ns();
            volatile int64_t c = thread_ns();
            (void)a;
            (void)c;
        }
        int64_t t1 = thread_ns();
        v.push_back(double(t1 - t0) / 2000.0);
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct OutStats {
    double peak = 0, sumsq = 0;
    uint64_t count = 0, nonfinite = 0, subnormal = 0;
    void add(const float* l, const float* r, int n) {
        for (int i = 0; i < n; ++i) {
            for (float x : {l[i], r[i]}) {
                if (!std::isfinite(x)) {
                    ++nonfinite;
                    continue;
                }
                if (x != 0.0f && std::fpclassify(x) == FP_SUBNORMAL) ++subnormal;
                double a = std::fabs(double(x));
                if (a > peak) peak = a;
                sumsq += double(x) * double(x);
                ++count;
            }
        }
    }
    double rms() const { return count ? std::sqrt(sumsq / double(count)) : 0.0; }
};

inline double db(double x) { return x > 0 ? 20.0 * std::log10(x) : -999.0; }

inline bool parse_common(Options& o, int& i, int argc, char** argv) {
    std::string a = argv[i];
    auto next = [&]() -> const char* {
        if (i + 1 >= argc) {
            fprintf(stderr, "missing value after %s\n", a.c_str());
            exit(2);
        }
        return argv[++i];
    };
    if (a == "--n") o.n = atoi(next());
    else if (a == "--held") o.held_s = atof(next());
    else if (a == "--warm") o.warm_s = atof(next());
    else if (a == "--tail") o.tail_s = atof(next());
    else if (a == "--vel") o.vel = atoi(next());
    else if (a == "--ftz") o.ftz = true;
    else if (a == "--label") o.label = next();
    else if (a == "--dump") o.dump = next();
    else if (a == "--keys") {
        o.keys.clear();
        std::string v = next();
        size_t p = 0;
        while (p < v.size()) {
            size_t c = v.find(',', p);
            if (c == std::string::npos) c = v.size();
            o.keys.push_back(atoi(v.substr(p, c - p).c_str()));
            p = c + 1;
        }
        o.n = int(o.keys.size());
    } else return false;
    return true;
}

// The render loop. `Synth` must offer:
//   void prepare(const std::vector<NoteEv>& evs, bool first_block)  -- builds the block's input
//   void process()                                                  -- the plug-in's process call
//   const float* left() const; const float* right() const;          -- the block's output
//   double side_cpu_ns() const                                      -- host work done inside prepare()
//                                                                      that is not the plug-in's audio
//                                                                      work (0 if none); subtracted
//
// Timing (see README): CLOCK_THREAD_CPUTIME_ID costs about 2 us per read in this VM, so the thread CPU
// clock is read once around the whole held loop (and once per second of the tail), whose body is only
// prepare() + process() + two CLOCK_MONOTONIC reads + a 2 KiB copy of the output. The same loop without
// the process() call is then timed the same way (loop overhead) and subtracted. Per-block durations
// (median, p99, max) come from CLOCK_MONOTONIC around process() alone (wall time on a pinned core).
template <class Synth>
struct Runner {
    Options o;
    Synth& s;
    // results
    std::vector<int64_t> held_block_ns, tail_block_ns;  // wall (monotonic) per process call
    std::vector<float> held_buf, tail_buf;              // interleaved stereo output
    OutStats held_out, tail_out, tail_last_out;
    double held_cpu_s = 0, held_wall_s = 0, held_proc_cpu_s = 0, loop_overhead_s = 0, held_side_s = 0;
    double tail_cpu_s = 0, tail_proc_cpu_s = 0, tail_side_s = 0;
    std::vector<double> tail_cpu_buckets;  // thread CPU seconds per second of tail audio
    int warm_blocks = 0, held_blocks = 0, tail_blocks = 0;

    Runner(const Options& opt, Synth& syn) : o(opt), s(syn) {}

    void copy_out(std::vector<float>& buf, int b) {
        const float* l = s.left();
        const float* r = s.right();
        float* d = buf.data() + size_t(b) * size_t(o.block) * 2;
        for (int i = 0; i < o.block; ++i) {
            d[2 * i] = l[i];
            d[2 * i + 1] = r[i];
        }
    }

    void run() {
        if (o.ftz) _mm_setcsr(_mm_getcsr() | (1u << 15) | (1u << 6));
        warm_blocks = int(std::ceil(o.warm_s * o.sr / o.block));
        held_blocks = int(std::llround(o.held_s * o.sr / o.block));
        tail_blocks = int(std::ceil(o.tail_s * o.sr / o.block));
        const auto keys = o.keys.empty() ? chord_keys(o.n) : o.keys;
        std::vector<NoteEv> ons, offs, none;
        for (int k : keys) ons.push_back({0, true, k, o.vel});
        for (int k : keys) offs.push_back({0, false, k, 0});
        held_buf.assign(size_t(held_blocks) * o.block * 2, 0.f);
        tail_buf.assign(size_t(tail_blocks) * o.block * 2, 0.f);
        held_block_ns.assign(held_blocks, 0);
        tail_block_ns.assign(tail_blocks, 0);
        std::vector<float> warm_buf(size_t(warm_blocks) * o.block * 2);

        for (int b = 0; b < warm_blocks; ++b) {
            s.prepare(b == 0 ? ons : none, b == 0);
            s.process();
            copy_out(warm_buf, b);
        }
        double side0 = s.side_cpu_ns();
        int64_t w0 = mono_ns(), p0 = process_ns(), t0 = thread_ns();
        for (int b = 0; b < held_blocks; ++b) {
            s.prepare(none, false);
            int64_t m0 = mono_ns();
            s.process();
            int64_t m1 = mono_ns();
            held_block_ns[b] = m1 - m0;
            copy_out(held_buf, b);
        }
        int64_t t1 = thread_ns(), p1 = process_ns(), w1 = mono_ns();
        held_side_s = (s.side_cpu_ns() - side0) * 1e-9;
        held_wall_s = double(w1 - w0) * 1e-9;
        held_proc_cpu_s = double(p1 - p0) * 1e-9;
        held_cpu_s = double(t1 - t0) * 1e-9;

        // tail: note-offs, then tail_s seconds; thread CPU read at each 1-second boundary
        const int per = int(std::llround(o.sr / o.block));
        const int last_from = tail_blocks - int(std::ceil(2.0 * o.sr / o.block));  // last 2 s
        double sideT0 = s.side_cpu_ns();
        int64_t q0 = process_ns(), tt0 = thread_ns(), tb = tt0;
        double side_b = sideT0;
        int b_start = 0;
        for (int b = 0; b < tail_blocks; ++b) {
            s.prepare(b == 0 ? offs : none, false);
            int64_t m0 = mono_ns();
            s.process();
            int64_t m1 = mono_ns();
            tail_block_ns[b] = m1 - m0;
            copy_out(tail_buf, b);
            if ((b + 1) % per == 0 || b + 1 == tail_blocks) {
                int64_t tn = thread_ns();
                double sn = s.side_cpu_ns();
                const int nb = b + 1 - b_start;
                tail_cpu_buckets.push_back((double(tn - tb) - (sn - side_b)) * 1e-9 * double(per) / double(nb));
                tb = tn;
                side_b = sn;
                b_start = b + 1;
            }
        }
        int64_t tt1 = thread_ns(), q1 = process_ns();
        tail_side_s = (s.side_cpu_ns() - sideT0) * 1e-9;
        tail_cpu_s = double(tt1 - tt0) * 1e-9;
        tail_proc_cpu_s = double(q1 - q0) * 1e-9;

        // loop overhead: the held loop's body without the process call
        {
            volatile int64_t sink = 0;
            std::vector<float> scratch(held_buf.size());
            std::swap(scratch, held_buf);  // keep the measured output; copy into a same-sized buffer
            int64_t a0 = thread_ns();
            for (int b = 0; b < held_blocks; ++b) {
                s.prepare(none, false);
                int64_t m0 = mono_ns();
                int64_t m1 = mono_ns();
                sink = sink + (m1 - m0);
                copy_out(held_buf, b);
            }
            int64_t a1 = thread_ns();
            std::swap(scratch, held_buf);
            loop_overhead_s = double(a1 - a0) * 1e-9 / double(held_blocks);  // per block
        }

        for (int b = 0; b < held_blocks; ++b) {
            const float* d = held_buf.data() + size_t(b) * o.block * 2;
            std::vector<float> l(o.block), r(o.block);
            for (int i = 0; i < o.block; ++i) {
                l[i] = d[2 * i];
                r[i] = d[2 * i + 1];
            }
            held_out.add(l.data(), r.data(), o.block);
        }
        for (int b = 0; b < tail_blocks; ++b) {
            const float* d = tail_buf.data() + size_t(b) * o.block * 2;
            std::vector<float> l(o.block), r(o.block);
            for (int i = 0; i < o.block; ++i) {
                l[i] = d[2 * i];
                r[i] = d[2 * i + 1];
            }
            tail_out.add(l.data(), r.data(), o.block);
            if (b >= last_from) tail_last_out.add(l.data(), r.data(), o.block);
        }
        if (!o.dump.empty()) {
            if (FILE* f = fopen(o.dump.c_str(), "wb")) {
                fwrite(warm_buf.data(), sizeof(float), warm_buf.size(), f);
                fwrite(held_buf.data(), sizeof(float), held_buf.size(), f);
                fwrite(tail_buf.data(), sizeof(float), tail_buf.size(), f);
                fclose(f);
            }
        }
    }

    static double pct(std::vector<int64_t> v, double q) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        size_t i = size_t(q * double(v.size() - 1) + 0.5);
        return double(v[i]);
    }

    void print_json(const std::string& synth, const std::string& config, const std::string& extra_json) {
        const double audio_held = double(held_blocks) * o.block / o.sr;
        const double audio_tail = double(tail_blocks) * o.block / o.sr;
        const double held_cpu_corr = held_cpu_s - held_side_s - loop_overhead_s * held_blocks;
        const double tail_cpu_corr = tail_cpu_s - tail_side_s - loop_overhead_s * tail_blocks;
        printf(
            "{\"synth\":\"%s\",\"config\":\"%s\",\"n\":%d,\"label\":\"%s\",\"ftz\":%s,"
            "\"sr\":%.0f,\"block\":%d,\"warm_blocks\":%d,\"held_blocks\":%d,\"tail_blocks\":%d,"
            "\"audio_held_s\":%.6f,\"audio_tail_s\":%.6f,"
            "\"loop_overhead_ns_per_block\":%.1f,\"held_side_s\":%.9f,\"tail_side_s\":%.9f,"
            "\"held_cpu_raw_s\":%.9f,\"held_cpu_s\":%.9f,\"held_proc_cpu_s\":%.9f,\"held_wall_s\":%.6f,"
            "\"held_block_us_median\":%.3f,\"held_block_us_p99\":%.3f,\"held_block_us_max\":%.3f,"
            "\"tail_cpu_raw_s\":%.9f,\"tail_cpu_s\":%.9f,\"tail_proc_cpu_s\":%.9f,"
            "\"tail_block_us_median\":%.3f,\"tail_block_us_max\":%.3f,",
            synth.c_str(), config.c_str(), o.n, o.label.c_str(), o.ftz ? "true" : "false", o.sr, o.block, warm_blocks,
            held_blocks, tail_blocks, audio_held, audio_tail, loop_overhead_s * 1e9, held_side_s, tail_side_s,
            held_cpu_s, held_cpu_corr, held_proc_cpu_s, held_wall_s, pct(held_block_ns, 0.5) * 1e-3,
            pct(held_block_ns, 0.99) * 1e-3, pct(held_block_ns, 1.0) * 1e-3, tail_cpu_s, tail_cpu_corr, tail_proc_cpu_s,
            pct(tail_block_ns, 0.5) * 1e-3, pct(tail_block_ns, 1.0) * 1e-3);
        printf("\"tail_cpu_per_s\":[");
        for (size_t i = 0; i < tail_cpu_buckets.size(); ++i)
            printf("%s%.9f", i ? "," : "", tail_cpu_buckets[i] - loop_overhead_s * o.sr / o.block);
        printf("],");
        printf(
            "\"held_peak\":%.6g,\"held_rms\":%.6g,\"held_peak_dbfs\":%.2f,\"held_rms_dbfs\":%.2f,"
            "\"held_nonfinite\":%llu,\"held_subnormal\":%llu,"
            "\"tail_peak\":%.6g,\"tail_rms\":%.6g,\"tail_nonfinite\":%llu,\"tail_subnormal\":%llu,"
            "\"tail_last2s_peak\":%.6g,\"tail_last2s_rms\":%.6g",
            held_out.peak, held_out.rms(), db(held_out.peak), db(held_out.rms()),
            (unsigned long long)held_out.nonfinite, (unsigned long long)held_out.subnormal, tail_out.peak,
            tail_out.rms(), (unsigned long long)tail_out.nonfinite, (unsigned long long)tail_out.subnormal,
            tail_last_out.peak, tail_last_out.rms());
        if (!extra_json.empty()) printf(",%s", extra_json.c_str());
        printf("}\n");
        fflush(stdout);
    }
};

inline std::string json_escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if ((unsigned char)c < 0x20) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else o += c;
    }
    return o;
}

}  // namespace pb
