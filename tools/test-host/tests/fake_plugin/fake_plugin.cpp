// A tiny instrument module for the test host's tests, built on our own binding glue: it answers
// the entry, factory, audio-ports, note-ports, latency, params, state, gui and timer-support calls,
// and renders a level that shows exactly which notes and parameter values were applied at which
// frame: left = sum of held velocities, right = the "Gain" parameter.
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clap/abi.h"
#include "platform/clap/entry.h"
#include "platform/clap/events.h"
#include "platform/clap/guard.h"
#include "platform/clap/host.h"
#include "platform/clap/streams.h"
#include "platform/clap/strings.h"

namespace fake {

using namespace clap_abi;

// The ids differ from the list indexes, with index 0 giving id 7 and index 1 giving id 9, so
// confusing an index with an id yields a wrong answer or none.
constexpr clap_id GAIN = 7;  // continuous 0..1, automatable
constexpr clap_id MODE = 9;  // stepped 0..3
constexpr std::uint8_t STATE_MAGIC[4] = {'F', 'A', 'K', 'E'};
// A saved state is 20 bytes: the magic, then Gain's and Mode's doubles in the machine's byte order
// at offsets 4 and 12.
constexpr std::size_t STATE_SIZE = 4 + 8 + 8;

// One instance: held_, gain_ and mode_ are its whole audible state. The function table plugin_
// points back at it through plugin_data, and the trampolines below reach it from there.
class Plugin {
public:
    explicit Plugin(const clap_host* host, const clap_plugin_descriptor* desc);
    const clap_host* host() const noexcept { return host_; }
    const clap_plugin* table() const noexcept { return &plugin_; }

    // !(rate > 0) also rejects NaN. The exception is left to the guard in p_activate.
    bool activate(double rate) {
        if (!(rate > 0.0)) throw std::invalid_argument("bad sample rate");
        active_ = true;
        return true;
    }
    clap_process_status process(const clap_process& p);
    void apply(const clap_event_header* h, OutputEvents& out);
    bool set_param(clap_id id, double v);
    bool param_value(clap_id id, double* out) const;
    bool value_to_text(clap_id id, double v, char* buf, std::uint32_t cap) const;
    bool text_to_value(clap_id id, const char* text, double* out) const;
    bool save(const clap_ostream* s) const;
    bool load(const clap_istream* s);
    void gui_create();
    void gui_destroy();

    // Holds a velocity per key, 0 when released; the left channel is their sum.
    std::array<double, 128> held_{};
    double gain_ = 0.5;
    double mode_ = 0.0;
    bool active_ = false;
    // Set while the host holds a timer registered by gui_create.
    std::optional<clap_id> timer_;
    // Counted by timer_tick so tests can see on_timer calls.
    int ticks_ = 0;

private:
    clap_plugin plugin_;
    const clap_host* host_;
};

// ---- trampolines ------------------------------------------------------------------------------

template <class R, class Fn>
R call(const clap_plugin* p, const char* what, R neutral, Fn&& fn) noexcept {
    // Each trampoline passes guarded its call name and the neutral answer for a failed call, and
    // guarded runs fn on the instance.
    return guarded<Plugin>(p, what, neutral, std::forward<Fn>(fn));
}

// Nothing is left to initialise, because the instance is complete once create has built it.
bool p_init(const clap_plugin*) { return true; }
// Deletes the Plugin allocated in Product::create.
void p_destroy(const clap_plugin* p) { delete instance_of<Plugin>(p); }
// The frame bounds are ignored, and only the sample rate is checked.
bool p_activate(const clap_plugin* p, double rate, std::uint32_t, std::uint32_t) {
    return call(p, "activate", false, [&](Plugin& s) { return s.activate(rate); });
}
void p_deactivate(const clap_plugin* p) {
    guarded_void<Plugin>(p, "deactivate", [](Plugin& s) { s.active_ = false; });
}
// Starting and stopping processing keep no state.
bool p_start(const clap_plugin*) { return true; }
void p_stop(const clap_plugin*) {}
// Reset releases every held note but keeps the parameter values.
void p_reset(const clap_plugin* p) {
    guarded_void<Plugin>(p, "reset", [](Plugin& s) { s.held_.fill(0.0); });
}
// A null process structure is refused before any instance lookup.
clap_process_status p_process(const clap_plugin* p, const clap_process* proc) {
    if (proc == nullptr) return CLAP_PROCESS_ERROR;
    return call(p, "process", CLAP_PROCESS_ERROR, [&](Plugin& s) { return s.process(*proc); });
}
void p_on_main_thread(const clap_plugin*) {}

// One stereo output and no audio input, matching what process requires.
std::uint32_t audio_count(const clap_plugin*, bool is_input) { return is_input ? 0 : 1; }
bool audio_get(const clap_plugin*, std::uint32_t index, bool is_input, clap_audio_port_info* info) {
    // Any index but 0, any input query or a null info is refused.
    if (index != 0 || is_input || info == nullptr) return false;
    info->id = 0;
    (void)write_cstr("main", info->name, CLAP_NAME_SIZE);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no in-place partner, since there is no input to pair with.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
constexpr clap_plugin_audio_ports AUDIO_PORTS{.count = &audio_count, .get = &audio_get};

// One note input and no note output.
std::uint32_t note_count(const clap_plugin*, bool is_input) { return is_input ? 1 : 0; }
bool note_get(const clap_plugin*, std::uint32_t index, bool is_input, clap_note_port_info* info) {
    if (index != 0 || !is_input || info == nullptr) return false;
    info->id = 0;
    // Both dialects are accepted; apply handles note events and MIDI note and controller messages.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    (void)write_cstr("notes", info->name, CLAP_NAME_SIZE);
    return true;
}
constexpr clap_plugin_note_ports NOTE_PORTS{.count = &note_count, .get = &note_get};

std::uint32_t latency_get(const clap_plugin*) { return 0; }
constexpr clap_plugin_latency LATENCY{.get = &latency_get};

std::uint32_t params_count(const clap_plugin*) { return 2; }
bool params_info(const clap_plugin*, std::uint32_t index, clap_param_info* info) {
    // Only indexes 0 and 1 exist. Zeroing first leaves every field not set below, such as the
    // cookie and module path, empty.
    if (index > 1 || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = index == 0 ? GAIN : MODE;
    // Mode is hidden, stepped and an enum with range 0..3, while Gain is automatable with range
    // 0..1 and default 0.5.
    info->flags = index == 0 ? CLAP_PARAM_IS_AUTOMATABLE
                             : CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_HIDDEN;
    (void)write_cstr(index == 0 ? "Gain" : "Mode", info->name, CLAP_NAME_SIZE);
    info->min_value = 0.0;
    info->max_value = index == 0 ? 1.0 : 3.0;
    info->default_value = index == 0 ? 0.5 : 0.0;
    return true;
}
bool params_value(const clap_plugin* p, clap_id id, double* out) {
    return call(p, "params.get_value", false, [&](Plugin& s) { return s.param_value(id, out); });
}
bool params_to_text(const clap_plugin* p, clap_id id, double v, char* buf, std::uint32_t cap) {
    return call(p, "params.value_to_text", false,
                [&](Plugin& s) { return s.value_to_text(id, v, buf, cap); });
}
bool params_to_value(const clap_plugin* p, clap_id id, const char* text, double* out) {
    return call(p, "params.text_to_value", false,
                [&](Plugin& s) { return s.text_to_value(id, text, out); });
}
// Flush applies each input event as process does, including the gesture and value events pushed
// for the mod wheel, but renders no audio.
void params_flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    guarded_void<Plugin>(p, "params.flush", [&](Plugin& s) {
        OutputEvents pusher(out);
        for (const Event e : InputEvents(in)) s.apply(e.header, pusher);
    });
}
constexpr clap_plugin_params PARAMS{.count = &params_count,
                                    .get_info = &params_info,
                                    .get_value = &params_value,
                                    .value_to_text = &params_to_text,
                                    .text_to_value = &params_to_value,
                                    .flush = &params_flush};

bool state_save(const clap_plugin* p, const clap_ostream* s) {
    return call(p, "state.save", false, [&](Plugin& self) { return self.save(s); });
}
bool state_load(const clap_plugin* p, const clap_istream* s) {
    return call(p, "state.load", false, [&](Plugin& self) { return self.load(s); });
}
constexpr clap_plugin_state STATE{.save = &state_save, .load = &state_load};

// Only embedded X11 windows are offered; a floating request or another API is refused.
bool gui_supported(const clap_plugin*, const char* api, bool floating) {
    return !floating && id_equals(api, CLAP_WINDOW_API_X11);
}
bool gui_preferred(const clap_plugin*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
// An unsupported API or a floating request is refused before the instance is touched, so no timer
// is registered.
bool gui_create(const clap_plugin* p, const char* api, bool floating) {
    if (!gui_supported(p, api, floating)) return false;
    return call(p, "gui.create", false, [](Plugin& s) { s.gui_create(); return true; });
}
void gui_destroy(const clap_plugin* p) {
    guarded_void<Plugin>(p, "gui.destroy", [](Plugin& s) { s.gui_destroy(); });
}
bool gui_scale(const clap_plugin*, double) { return true; }
// Reports a fixed size of 200 by 100; resizing is refused below.
bool gui_size(const clap_plugin*, std::uint32_t* w, std::uint32_t* h) {
    if (w == nullptr || h == nullptr) return false;
    *w = 200;
    *h = 100;
    return true;
}
bool gui_can_resize(const clap_plugin*) { return false; }
bool gui_hints(const clap_plugin*, clap_gui_resize_hints*) { return false; }
bool gui_adjust(const clap_plugin*, std::uint32_t*, std::uint32_t*) { return false; }
bool gui_set_size(const clap_plugin* p, std::uint32_t w, std::uint32_t h) {
    // Asks the host for the size it was given, so the host's gui extension sees a call.
    const auto* g = host_extension<clap_host_gui>(instance_of<Plugin>(p)->host(), CLAP_EXT_GUI);
    // Answers false when the host has no gui extension, and otherwise whatever request_resize
    // answers.
    return g != nullptr && g->request_resize(instance_of<Plugin>(p)->host(), w, h);
}
// Any non-null parent window is accepted.
bool gui_parent(const clap_plugin*, const clap_window* w) { return w != nullptr; }
bool gui_transient(const clap_plugin*, const clap_window*) { return true; }
void gui_title(const clap_plugin*, const char*) {}
bool gui_show(const clap_plugin*) { return true; }
bool gui_hide(const clap_plugin*) { return true; }
constexpr clap_plugin_gui GUI{.is_api_supported = &gui_supported,
                              .get_preferred_api = &gui_preferred,
                              .create = &gui_create,
                              .destroy = &gui_destroy,
                              .set_scale = &gui_scale,
                              .get_size = &gui_size,
                              .can_resize = &gui_can_resize,
                              .get_resize_hints = &gui_hints,
                              .adjust_size = &gui_adjust,
                              .set_size = &gui_set_size,
                              .set_parent = &gui_parent,
                              .set_transient = &gui_transient,
                              .suggest_title = &gui_title,
                              .show = &gui_show,
                              .hide = &gui_hide};

// Each tick is counted and, when the host offers the params extension, asks the host for a params
// flush, which links the timer path to the flush path.
void timer_tick(const clap_plugin* p, clap_id) {
    guarded_void<Plugin>(p, "timer", [](Plugin& s) {
        ++s.ticks_;
        const auto* params = host_extension<clap_host_params>(s.host(), CLAP_EXT_PARAMS);
        if (params != nullptr) params->request_flush(s.host());
    });
}
constexpr clap_plugin_timer_support TIMER{.on_timer = &timer_tick};

// Unknown ids answer nullptr. posix-fd-support is not offered, so the test host's run_loop makes
// no on_fd calls for this plug-in.
const void* p_get_extension(const clap_plugin*, const char* id) {
    if (id_equals(id, CLAP_EXT_AUDIO_PORTS)) return &AUDIO_PORTS;
    if (id_equals(id, CLAP_EXT_NOTE_PORTS)) return &NOTE_PORTS;
    if (id_equals(id, CLAP_EXT_LATENCY)) return &LATENCY;
    if (id_equals(id, CLAP_EXT_PARAMS)) return &PARAMS;
    if (id_equals(id, CLAP_EXT_STATE)) return &STATE;
    if (id_equals(id, CLAP_EXT_GUI)) return &GUI;
    if (id_equals(id, CLAP_EXT_TIMER_SUPPORT)) return &TIMER;
    return nullptr;
}

// ---- the instance -----------------------------------------------------------------------------

Plugin::Plugin(const clap_host* host, const clap_plugin_descriptor* desc)
    : plugin_{.desc = desc,
              .plugin_data = this,
              .init = &p_init,
              .destroy = &p_destroy,
              .activate = &p_activate,
              .deactivate = &p_deactivate,
              .start_processing = &p_start,
              .stop_processing = &p_stop,
              .reset = &p_reset,
              .process = &p_process,
              .get_extension = &p_get_extension,
              .on_main_thread = &p_on_main_thread},
      host_(host) {}

// Note events outside port 0, or with keys outside 0..127, are ignored. A note-on stores its
// velocity, and any other note event the cast admits clears the key.
void Plugin::apply(const clap_event_header* h, OutputEvents& out) {
    if (const auto* n = event_as<clap_event_note>(h)) {
        if (n->port_index > 0 || n->key < 0 || n->key > 127) return;
        held_[n->key] = n->header.type == CLAP_EVENT_NOTE_ON ? n->velocity : 0.0;
    } else if (const auto* m = event_as<clap_event_midi>(h)) {
        // The channel nibble is masked off, so messages on any channel act alike.
        const std::uint8_t kind = m->data[0] & 0xF0;
        const std::uint8_t key = m->data[1] & 0x7F;
        // A note-on with velocity 102 holds the key at 102 / 127 ≈ 0.803, while velocity 0 acts as
        // a release, like a note-off.
        if (kind == 0x90 && m->data[2] != 0) held_[key] = m->data[2] / 127.0;
        if (kind == 0x80 || (kind == 0x90 && m->data[2] == 0)) held_[key] = 0.0;
        // Controller 1 sets Gain to its value / 127 without set_param's range check; for example,
        // 64 gives about 0.504.
        if (kind == 0xB0 && m->data[1] == 1) {
            // The mod wheel plays the part of an editor gesture: the value goes back to the host.
            gain_ = m->data[2] / 127.0;
            // All three events carry the incoming event's time, so the host sees begin, value and
            // end at one frame.
            out.try_push(make_gesture(true, h->time, GAIN));
            out.try_push(make_param_value(h->time, GAIN, gain_));
            out.try_push(make_gesture(false, h->time, GAIN));
        }
    } else if (const auto* v = event_as<clap_event_param_value>(h)) {
        (void)set_param(v->param_id, v->value);
    }
}

// Anything but a 32-bit output with at least two channels throws, and p_process passes
// CLAP_PROCESS_ERROR as the neutral answer for that failure.
clap_process_status Plugin::process(const clap_process& p) {
    if (p.audio_outputs_count < 1 || p.audio_outputs[0].data32 == nullptr ||
        p.audio_outputs[0].channel_count < 2) {
        throw std::runtime_error("expected f32 audio");
    }
    float* left = p.audio_outputs[0].data32[0];
    float* right = p.audio_outputs[0].data32[1];
    const InputEvents events(p.in_events);
    OutputEvents out(p.out_events);
    Batcher batcher(events);
    Batch batch;
    // Each batch applies its events first and then fills its frame range with the resulting
    // levels, so a change shows from the frame of its event.
    while (batcher.next(batch)) {
        for (const Event e : batch) apply(e.header, out);
        const Batch::Range r = batch.range(p.frames_count);
        double level = 0.0;
        // With keys 60 at 0.8 and 64 at 0.7 held, every frame of the range gets 1.5 on the left.
        for (const double v : held_) level += v;
        for (std::uint32_t i = r.begin; i < r.end; ++i) {
            left[i] = static_cast<float>(level);
            right[i] = static_cast<float>(gain_);
        }
    }
    return CLAP_PROCESS_CONTINUE;
}

// A value outside the parameter's range, such as Gain 1.5, is refused and leaves the old value in
// place.
bool Plugin::set_param(clap_id id, double v) {
    if (id == GAIN && v >= 0.0 && v <= 1.0) gain_ = v;
    else if (id == MODE && v >= 0.0 && v <= 3.0) mode_ = v;
    else return false;
    return true;
}

bool Plugin::param_value(clap_id id, double* out) const {
    if (out == nullptr || (id != GAIN && id != MODE)) return false;
    *out = id == GAIN ? gain_ : mode_;
    return true;
}

bool Plugin::value_to_text(clap_id id, double v, char* buf, std::uint32_t cap) const {
    if (id != GAIN && id != MODE) return false;
    char text[64];
    // Uses three fixed decimals, so 0.5 becomes "0.500", and the answer is what write_cstr answers
    // for the given capacity.
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3);
    return write_cstr(std::string_view(text, static_cast<std::size_t>(r.ptr - text)), buf, cap);
}

bool Plugin::text_to_value(clap_id id, const char* text, double* out) const {
    if (text == nullptr || out == nullptr || (id != GAIN && id != MODE)) return false;
    const std::string_view t(text);
    if (t == "boom") throw std::runtime_error("boom");  // lets tests reach the guard
    double v = 0.0;
    // The whole text must parse, so "0.5x" and " 0.5" are refused. The value is not range-checked
    // here.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    *out = v;
    return true;
}

bool Plugin::save(const clap_ostream* s) const {
    std::vector<std::uint8_t> blob(STATE_MAGIC, STATE_MAGIC + 4);
    blob.resize(STATE_SIZE);
    std::memcpy(blob.data() + 4, &gain_, 8);
    std::memcpy(blob.data() + 12, &mode_, 8);
    return write_all(s, blob);
}

bool Plugin::load(const clap_istream* s) {
    std::vector<std::uint8_t> blob;
    // A stream that does not read back as Ok answers false. A read of the wrong size or magic
    // throws instead, which reaches the guard in state_load.
    if (read_all(s, blob, 64) != ReadStatus::Ok) return false;
    if (blob.size() != STATE_SIZE || std::memcmp(blob.data(), STATE_MAGIC, 4) != 0) {
        throw std::runtime_error("not a fake state");
    }
    std::memcpy(&gain_, blob.data() + 4, 8);
    std::memcpy(&mode_, blob.data() + 12, 8);
    const auto* params = host_extension<clap_host_params>(host_, CLAP_EXT_PARAMS);
    // After loading, the host is told that values changed, when it offers the params extension.
    if (params != nullptr) params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

void Plugin::gui_create() {
    const auto* timers = host_extension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
    clap_id id = CLAP_INVALID_ID;
    // A second create while a timer is held registers nothing, and the period asked for is 16 ms.
    if (!timer_ && timers != nullptr && timers->register_timer(host_, 16, &id)) timer_ = id;
}

void Plugin::gui_destroy() {
    const auto* timers = host_extension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
    if (timer_ && timers != nullptr) timers->unregister_timer(host_, *timer_);
    // The id is forgotten even when the host has no timer extension to unregister it with.
    timer_.reset();
}

// ---- the product --------------------------------------------------------------------------------

constexpr std::string_view FEATURES[] = {"instrument", "stereo"};

// Describes the plug-in and builds instances, and is handed to the entry macro at the end.
struct Product {
    static DescriptorInfo descriptor_info() noexcept {
        return {.id = "test.fake-synth",
                .name = "Fake Synth",
                .vendor = "qel-7d tests",
                .version = "0.0.1",
                .features = FEATURES};
    }
    static const clap_plugin* create(const clap_host* host, const clap_plugin_descriptor* desc) {
        // From here on the instance is owned through its table and is deleted by p_destroy.
        return (new Plugin(host, desc))->table();
    }
};

}  // namespace fake

CLAP_ABI_EXPORT_ENTRY(fake::Product)
