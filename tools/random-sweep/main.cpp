#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "tools/random-sweep/sweep.h"

// qel7d-random-sweep MODULE [SEEDS] [--from SEED] [--flavour NAME] [--chord] [--above LEVEL]
// Plays the random sounds of the first SEEDS seeds (150 unless given) of each flavour from seed
// SEED (0) on, on both layers, through the module, one note or the five-note chord, and prints per
// flavour the loudest peak and where it is; --above lists every sound louder than LEVEL.
// One flavour takes about a minute for 150 seeds; run flavours in parallel processes with --flavour.
namespace {

using qel7d::random::Flavour;

int usage() {
    std::fprintf(stderr,
                 "usage: qel7d-random-sweep MODULE [SEEDS] [--from SEED] [--flavour NAME] [--chord] [--above LEVEL]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::size_t seeds = 150;
    std::uint32_t from = 0;
    std::string only;
    bool chord = false;
    double above = -1.0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--from" && has_value) from = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--flavour" && has_value) only = argv[++i];
        else if (a == "--chord") chord = true;
        else if (a == "--above" && has_value) above = std::strtod(argv[++i], nullptr);
        else if (!a.empty() && a[0] != '-') seeds = std::strtoul(argv[i], nullptr, 10);
        else return usage();
    }
    const std::span<const std::int16_t> keys = chord ? std::span<const std::int16_t>(random_sweep::CHORD)
                                                     : std::span<const std::int16_t>(random_sweep::SINGLE);
    try {
        test_host::Module module(argv[1]);
        random_sweep::Player player(module);
        std::printf("%-7s %6s %8s %12s %7s\n", "flavour", "sounds", "peak", "seed/layer", ">1.0");
        for (std::uint8_t f = 0; f < Flavour::COUNT; ++f) {
            const Flavour flavour = Flavour::from_step(f);
            if (!only.empty() && only != flavour.name()) continue;
            float worst = 0.0f;
            std::uint32_t worst_seed = 0;
            std::size_t worst_layer = 0, loud = 0, sounds = 0;
            for (std::uint32_t seed : random_sweep::seeds_of(flavour, from, seeds))
                for (std::size_t layer = 0; layer < 2; ++layer) {
                    const auto p = player.play(random_sweep::sound(seed, layer), keys);
                    ++sounds;
                    loud += p.peak > 1.0f || !p.finite;
                    if (!p.finite || p.peak > worst) {
                        worst = p.finite ? p.peak : INFINITY;
                        worst_seed = seed;
                        worst_layer = layer;
                    }
                    if (above >= 0.0 && (p.peak > above || !p.finite))
                        std::printf("  %s seed %u layer %zu: %.3f\n", std::string(flavour.name()).c_str(), seed,
                                    layer + 1, p.peak);
                }
            std::printf("%-7s %6zu %8.3f %8u/L%zu %7zu\n", std::string(flavour.name()).c_str(), sounds, worst,
                        worst_seed, worst_layer + 1, loud);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qel7d-random-sweep: %s\n", e.what());
        return 1;
    }
    return 0;
}
