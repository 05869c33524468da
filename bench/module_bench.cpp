// The built module played through its CLAP face on the peer bench's held-chord workload, so its cost
// per voice-sample compares with the peers' as a ratio taken in one run on one core:
//   taskset -c CORE build/bench/module_bench --n N [--quality standard|high] [--module PATH] [--label TEXT]
// Effects are switched off in the first block; otherwise the patch is the default one. Prints the
// peer bench's JSON line.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/peer_workload.h"
#include "qel7d/engine/params/params.h"
#include "tools/test-host/plugin.h"

namespace {

using qel7d_engine::params::ParamId;

struct ClapSynth {
    ClapSynth(test_host::PluginInstance& p, std::uint32_t frames) : plugin(p), block(frames) {}

    test_host::PluginInstance& plugin;
    test_host::StereoBlock block;
    test_host::EventList events;
    test_host::OutputList out;
    std::vector<std::pair<clap_abi::clap_id, double>> first_values;

    void prepare(const std::vector<pb::NoteEv>& notes, bool first_block) {
        events.clear();
        if (first_block)
            for (const auto& [id, v] : first_values) events.param(0, id, v);
        for (const pb::NoteEv& n : notes) {
            if (n.on) {
                events.note_on(n.frame, static_cast<std::int16_t>(n.key), n.vel / 127.0);
            } else {
                events.note_off(n.frame, static_cast<std::int16_t>(n.key));
            }
        }
    }
    void process() {
        plugin.process_into(block, events, out);
        out.clear();
    }
    double side_cpu_ns() const { return 0; }
    const float* left() const { return block.left.data(); }
    const float* right() const { return block.right.data(); }
};

clap_abi::clap_id id_of(ParamId p) { return static_cast<clap_abi::clap_id>(qel7d_engine::params::clap_id_of(0, p)); }

}  // namespace

int main(int argc, char** argv) {
    pb::Options o;
    std::string module = QEL7D_MODULE_PATH, quality = "standard";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (pb::parse_common(o, i, argc, argv)) continue;
        if (a == "--module" && i + 1 < argc) {
            module = argv[++i];
        } else if (a == "--quality" && i + 1 < argc) {
            quality = argv[++i];
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (quality != "standard" && quality != "high") {
        std::fprintf(stderr, "--quality is standard or high\n");
        return 2;
    }
    try {
        test_host::TestHost host;
        test_host::Module m(module);
        test_host::PluginInstance plugin(m, host);
        if (!plugin.activate(o.sr, 1, static_cast<std::uint32_t>(o.block)) || !plugin.start_processing()) {
            std::fprintf(stderr, "the plug-in refused to activate or to start processing\n");
            return 1;
        }
        ClapSynth s(plugin, static_cast<std::uint32_t>(o.block));
        s.first_values = {{id_of(ParamId::QUALITY), quality == "high" ? 1.0 : 0.0},
                          {id_of(ParamId::CHORUS_ON), 0.0},
                          {id_of(ParamId::PHASER_ON), 0.0},
                          {id_of(ParamId::DELAY_ON), 0.0},
                          {id_of(ParamId::REVERB_ON), 0.0},
                          {id_of(ParamId::DYNAMICS_ON), 0.0},
                          {id_of(ParamId::LIMITER_ON), 0.0}};
        pb::Runner<ClapSynth> run(o, s);
        run.run();
        run.print_json("qel-7d", quality, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
