#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/clap/abi.h"

// A small CLAP instrument for the tests of both hosts and both faces, written with our own binding
// glue. It has three parameters (Gain 0..2 continuous, Wave 0..3 stepped with names, Secret -1..1
// hidden), a stereo output "main", a note input "notes" in both dialects, a latency of 7 frames, a
// 28-byte state, and a timer it registers at init when the host offers timers; each tick asks the
// host for a parameter flush. Both channels carry Gain times the sum of the held velocities, so a
// test sees exactly which notes and values were applied at which frame. A note-on of key 127 makes
// it report an edit of Gain to 0.5 (gesture begin, value, gesture end), as an editor would; so does
// a parameter flush when the probe asks for it, which can also report half a gesture. It keeps a
// record of what reached it so in-process tests can look, and a few failures lead into the host's
// log: activation at a rate that is not positive, the text "boom", a state not its own.
namespace testkit::fake {

constexpr clap_abi::clap_id GAIN = 0;
constexpr clap_abi::clap_id WAVE = 5;
constexpr clap_abi::clap_id SECRET = 9;
constexpr std::uint32_t LATENCY = 7;
constexpr std::uint32_t TIMER_PERIOD_MS = 16;
constexpr std::uint32_t STATE_SIZE = 4 + 3 * 8;
constexpr const char ID[] = "test.fake-synth";
constexpr const char LOG_LINE[] = "logged while processing";

// What the plug-in saw; written by the thread that made the call, read by tests afterwards.
struct Received {
    static constexpr std::size_t CAPACITY = 256;
    struct Item {
        std::uint16_t type;
        std::uint32_t time;
        std::int32_t key_or_id;  // note key, parameter id, or MIDI status
        double value;            // velocity, plain parameter value, or (data1 << 8 | data2)
    };
    std::array<Item, CAPACITY> items{};
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint64_t> total{0};  // every event, also those beyond the capacity
    double tempo = 0.0;
    std::uint32_t transport_flags = 0;
    std::int64_t song_pos_beats = 0;
    std::uint16_t tsig_num = 0, tsig_denom = 0;
    void clear() noexcept {
        count = 0;
        total = 0;
    }
};

struct Probe {
    std::atomic<int> timer_ticks{0};
    std::atomic<int> main_callbacks{0};
    std::atomic<int> overlapping_main_calls{0};  // two threads inside main-thread calls at once
    std::atomic<int> start_processing{0};
    std::atomic<int> stop_processing{0};
    std::atomic<bool> request_callback_in_process{false};
    std::atomic<bool> log_in_process{false};      // the next process call logs LOG_LINE through the host
    std::atomic<bool> edit_in_flush{false};       // the next parameter flush reports the edit of Gain
    std::atomic<int> gesture_in_flush{0};         // the next parameter flush begins (1) or ends (-1)
                                                  // gestures of Gain and Secret
    std::atomic<bool> restart_in_process{false};  // the next process call asks the host for a restart
    std::atomic<int> gui_fd{-1};                  // the editor asks the host to watch this descriptor while it is open
    Received received;
};

// The one probe of the image (tests run instances one after another).
Probe& probe();

// Whether the plug-in offers an editor: an embedded X11 window of 200 x 100 whose set_size asks
// the host for that size.
enum class Gui { None, X11 };

// The CLAP entry of the plug-in (not exported: the module exports it, in-process tests hand it to
// a face directly).
const clap_abi::clap_plugin_entry& entry(Gui gui);

}  // namespace testkit::fake
