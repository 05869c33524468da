// The built module under host tempos from the usual to the largest finite one, through its CLAP
// face: the arpeggiator at its fastest rate over one held note, with the synced LFOs and delay on,
// played in blocks with a playing transport. Prints the worst and the mean process call per tempo:
//   taskset -c CORE build/bench/tempo_bench [--module PATH] [--blocks N] [--frames N] [--rate HZ]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/test-host/plugin.h"

namespace {

constexpr double TEMPOS[] = {120.0, 1e6, 1e12, 1e18, 1e20, 1e23, 3.4e38};

struct Times {
    double worst_ms = 0.0;
    double mean_ms = 0.0;
};

Times run(const test_host::Module& module, double tempo, double rate, std::uint32_t frames, int blocks) {
    test_host::TestHost host;
    test_host::PluginInstance plugin(module, host);
    if (!plugin.activate(rate, frames, frames) || !plugin.start_processing())
        throw test_host::HostError("the plug-in refused to activate or to start processing");
    test_host::EventList first;
    for (const char* name : {"L1 Arp", "L1 LFO 1 Sync", "L1 LFO 2 Sync", "Delay", "Delay Sync"}) {
        const auto info = plugin.param_named(name);
        if (!info) throw test_host::HostError(std::string("no parameter ") + name);
        first.param(0, info->id, 1.0);
    }
    const auto arp_rate = plugin.param_named("L1 Arp Rate");
    if (!arp_rate) throw test_host::HostError("no parameter L1 Arp Rate");
    first.param(0, arp_rate->id, arp_rate->max_value);
    first.note_on(0, 60, 1.0);

    const test_host::EventList none;
    test_host::OutputList out;
    test_host::StereoBlock block(frames);
    const clap_abi::clap_event_transport transport = test_host::playing_at(tempo);
    Times t;
    for (int b = 0; b < blocks; ++b) {
        const auto start = std::chrono::steady_clock::now();
        plugin.process_into(block, b == 0 ? first : none, out, &transport);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out.clear();
        t.worst_ms = std::max(t.worst_ms, ms);
        t.mean_ms += ms / blocks;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module = QEL7D_MODULE_PATH;
    int blocks = 1500;
    std::uint32_t frames = 64;
    double rate = 48000.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--module" && has_value) module = argv[++i];
        else if (a == "--blocks" && has_value) blocks = std::max(1, std::atoi(argv[++i]));
        else if (a == "--frames" && has_value) frames = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--rate" && has_value) rate = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: tempo_bench [--module PATH] [--blocks N] [--frames N] [--rate HZ]\n");
            return 2;
        }
    }
    try {
        const test_host::Module m(module);
        std::printf("%d blocks of %u frames at %.0f Hz; one process call each\n", blocks, frames, rate);
        std::printf("%12s %12s %12s\n", "tempo (bpm)", "worst (ms)", "mean (ms)");
        for (const double tempo : TEMPOS) {
            const Times t = run(m, tempo, rate, frames, blocks);
            std::printf("%12.3g %12.3f %12.4f\n", tempo, t.worst_ms, t.mean_ms);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tempo_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
