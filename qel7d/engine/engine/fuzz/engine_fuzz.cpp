// Random patches, note sequences and host transports through the whole engine with the limiter
// off: every output sample must stay finite and within a generous bound (the levels of 32 voices in
// two layers, resonance and effects allow far less), and every call must return, whatever finite
// tempo and beat position the host sends. The seed folder beside this file holds inputs that run
// the arpeggiators at absurd tempos and beat positions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/engine/params/params.h"

namespace {

using namespace qel7d_engine;
using NoteEvent = ondrel_bridge::note::NoteEvent;

constexpr float BOUND = 1000.0f;
constexpr std::size_t MAX_FRAMES = 4096;  // per input, to keep runs fast
constexpr float RATES[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
constexpr double NAN_BEAT = std::numeric_limits<double>::quiet_NaN();
constexpr double HUGE_BEAT = std::numeric_limits<double>::max();
// Tempos a host might send, from the usual to the largest finite float and past it; and beat
// positions up to and beyond 2^64 arpeggiator steps. NaN beats are a host without a beat timeline.
constexpr double TEMPOS[] = {120.0, 60.0,   999.0, 1e-3,  1e6, 1e12,   1e18,     1e20,
                             1e23,  3.4e38, 1e39,  1e300, 0.0, -120.0, NAN_BEAT, HUGE_BEAT};
constexpr double BEATS[] = {NAN_BEAT, 0.0, -4.0, 4.3e9, 2.4e18, 1e20, 1e300, HUGE_BEAT};

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    float unit() { return static_cast<float>(byte() << 8 | byte()) / 65535.0f; }
};

// A table entry for selectors below 128, else a value spread over many orders of magnitude.
ondrel_bridge::engine::Transport transport_from(Reader& in) {
    ondrel_bridge::engine::Transport t;
    t.playing = (in.byte() & 1) != 0;
    const std::uint8_t tempo = in.byte();
    const double tempo_u = in.unit();
    t.tempo = tempo < 128 ? TEMPOS[tempo % std::size(TEMPOS)] : std::pow(10.0, -3.0 + 42.0 * tempo_u);
    const std::uint8_t beat = in.byte();
    const double beat_u = in.unit();
    t.beats = beat < 128 ? BEATS[beat % std::size(BEATS)] : std::pow(10.0, 24.0 * beat_u) - 2.0;
    t.numerator = in.byte();
    t.denominator = in.byte();
    return t;
}

// A value for plug-in id `id` anywhere in its range (stepped values as label indices); route,
// setup and arpeggiator fields a little past theirs.
float value_for(std::uint32_t id, float u) {
    if (id < params::ENGINE_CLAP_ID_END) {
        const params::ParamDesc& d = params::desc(params::param_id_of_clap(id));
        const bool index = d.kind.tag == params::DescTag::Integer;
        return index ? u * (d.max - d.min) : d.min + u * (d.max - d.min);
    }
    return -1.0f + 18.0f * u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const float rate = RATES[in.byte() % std::size(RATES)];
    auto made = bridge::Qel7dEngine::create(rate);
    if (!made) __builtin_trap();
    bridge::Qel7dEngine& e = *made;
    const auto limiter = static_cast<std::uint32_t>(params::clap_id_of(0, params::ParamId::LIMITER_ON));

    alignas(16) static std::array<float, 512> left{}, right{};
    std::size_t rendered = 0;
    while (in.n > 0 && rendered < MAX_FRAMES) {
        const std::uint8_t op = in.byte();
        if (op % 9 == 7) {
            e.transport(transport_from(in));
            continue;
        }
        const std::uint8_t a = in.byte();
        const std::uint8_t b = in.byte();
        switch (op % 9) {
            case 0:
            case 1: {
                const auto id = static_cast<std::uint32_t>((a << 8 | b) % bridge::PARAM_ID_END);
                if (id != limiter) e.set_param(id, value_for(id, in.unit()));
                break;
            }
            case 2:
            case 3: e.note(NoteEvent::note_on(a % 16, b % 128, in.unit())); break;
            case 4:
                e.note(NoteEvent::note_off(a % 17 == 16 ? NoteEvent::ANY : a % 16,
                                           b % 129 == 128 ? NoteEvent::ANY : b % 128, 0.0f));
                break;
            case 5:
                e.note(NoteEvent::choke(a % 17 == 16 ? NoteEvent::ANY : a % 16,
                                        b % 129 == 128 ? NoteEvent::ANY : b % 128));
                break;
            case 6:
                e.note(NoteEvent::midi(static_cast<std::uint8_t>(0xB0 | (a % 16)), b % 128, in.byte() % 128));
                break;
            default: {
                const std::size_t frames = 1 + (static_cast<std::size_t>(a) << 8 | b) % left.size();
                ondrel_bridge::engine::Outputs o;
                o.channels[0] = left.data();
                o.channels[1] = right.data();
                o.count = 2;
                o.frames = static_cast<std::uint32_t>(frames);
                e.process(o);
                for (std::size_t i = 0; i < frames; ++i)
                    if (!(std::fabs(left[i]) <= BOUND) || !(std::fabs(right[i]) <= BOUND)) __builtin_trap();
                rendered += frames;
            }
        }
    }
    return 0;
}
