/*
 * Builds the sounds a sweep plays and renders them. seeds_of scans seeds upward from a start and
 * keeps those whose flavour matches. sound turns a seed into a full parameter set made over the
 * default values. Player::play loads that set into a new plug-in instance, lets it settle, then
 * holds and releases the keys while tracking the largest sample magnitude and whether every sample
 * stayed finite. The default values are built once from the parameter table and shared by every
 * call.
 */
#include "tools/random-sweep/sweep.h"

#include <algorithm>
#include <cmath>

#include "ondrel/presets/random/rng.h"
#include "qel7d/params.h"
#include "qel7d/random/randomizer.h"
#include "tools/test-host/event_list.h"

namespace random_sweep {

namespace {

constexpr std::uint32_t BLOCK = 256;
constexpr double SETTLE_SECONDS = 0.1;  // silence before the notes, for the level ramps to settle

// Rounds up, so a span is never cut short: 0.1 s at 48000 Hz is 4800 samples, or 18.75 blocks of
// 256, so 19 blocks.
std::uint32_t blocks_of(double seconds) { return static_cast<std::uint32_t>(std::ceil(seconds * RATE / BLOCK)); }

const std::vector<float>& defaults() {
    // Built on first use and kept for the rest of the process; the same vector serves as both
    // value arguments of random_sound.
    static const std::vector<float> values = [] {
        std::vector<float> v;
        for (const auto& spec : qel7d::PARAMS) v.push_back(spec.default_value);
        return v;
    }();
    return values;
}

}  // namespace

std::vector<std::uint32_t> seeds_of(qel7d::random::Flavour flavour, std::uint32_t from, std::size_t count) {
    std::vector<std::uint32_t> seeds;
    // Stops after count matches or past the last seed the mask allows, so near the top of the
    // range the result can hold fewer than count seeds.
    for (std::uint32_t s = from; seeds.size() < count && s <= ondrel::random::Seed::MASK; ++s)
        if (qel7d::random::Flavour::of(ondrel::random::Seed{s}) == flavour) seeds.push_back(s);
    return seeds;
}

std::vector<float> sound(std::uint32_t seed, std::size_t layer) {
    auto rng = ondrel::random::Seed{seed}.rng();
    return qel7d::random::random_sound(layer, rng, defaults(), defaults()).values;
}

Player::Player(const test_host::Module& module) : module_(module), block_(BLOCK) {}

Peak Player::play(std::span<const float> values, std::span<const std::int16_t> keys) {
    test_host::PluginInstance plugin(module_, host_);
    if (!plugin.activate(RATE, BLOCK, BLOCK) || !plugin.start_processing())
        throw test_host::HostError("the plug-in would not start");
    test_host::OutputList out;
    test_host::EventList none;
    {
        test_host::EventList set;
        // Every value goes in at time 0 of this first block, which is already the first settle
        // block; hence the loop below starts at 1.
        for (std::uint32_t id = 0; id < values.size(); ++id) set.param(0, id, values[id]);
        plugin.process_into(block_, set, out);
    }
    for (std::uint32_t b = 1; b < blocks_of(SETTLE_SECONDS); ++b) plugin.process_into(block_, none, out);
    test_host::EventList on, off;
    for (std::int16_t key : keys) {
        on.note_on(0, key, VELOCITY);
        off.note_off(0, key);
    }
    Peak p;
    // held is ceil(281.25) = 282 blocks and the release adds ceil(93.75) = 94, so total is 376
    // blocks.
    const std::uint32_t held = blocks_of(HOLD_SECONDS), total = held + blocks_of(RELEASE_SECONDS);
    for (std::uint32_t b = 0; b < total; ++b) {
        // Cleared each block so the plug-in's output events do not pile up across the whole note.
        out.clear();
        // Note-ons go in block 0 and note-offs at block held, so the keys sound for held blocks
        // and the remaining blocks are the release.
        if (plugin.process_into(block_, b == 0 ? on : b == held ? off : none, out) == clap_abi::CLAP_PROCESS_ERROR)
            throw test_host::HostError("the plug-in reported a processing error");
        for (const auto* channel : {&block_.left, &block_.right})
            for (float x : *channel) {
                // Once a non-finite sample is seen, finite stays false; a NaN leaves peak
                // unchanged under std::max, while an infinity raises it to infinity.
                p.finite = p.finite && std::isfinite(x);
                p.peak = std::max(p.peak, std::fabs(x));
            }
    }
    return p;
}

}  // namespace random_sweep
