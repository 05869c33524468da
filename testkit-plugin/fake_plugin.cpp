/*
 * A fake CLAP instrument for host tests. A Plugin carries the clap_plugin table, whose plugin_data
 * points back at it, and the free functions in each table forward into it through guarded, which
 * turns a throw into the call's neutral result. A process-wide Probe counts what the host did and
 * records received events and transport. It also holds one-shot flags that make the next process
 * or flush log, ask for a callback or restart, or send gestures and edits. Parameters, state,
 * ports, latency, timer and an X11-only GUI are served from constant tables. process writes gain
 * times the sum of held velocities into both output channels.
 */
#include "testkit-plugin/fake_plugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "base/numbers.h"
#include "platform/clap/entry.h"
#include "platform/clap/events.h"
#include "platform/clap/guard.h"
#include "platform/clap/host.h"
#include "platform/clap/streams.h"
#include "platform/clap/strings.h"

namespace testkit::fake {

using namespace clap_abi;

// One Probe for the whole process, built on first use and shared by every plugin instance.
Probe& probe() {
    static Probe p;
    return p;
}

namespace {

// Every state blob starts with these four bytes, and load rejects a blob without them.
constexpr std::uint8_t STATE_MAGIC[4] = {'F', 'A', 'K', 'E'};
// The byte limit passed to read_all when loading state.
constexpr std::uint64_t STATE_READ_CAP = 64;
// Labels of the stepped Wave parameter; the index is the value 0 to 3.
constexpr const char* WAVES[] = {"Sine", "Saw", "Square", "Noise"};

// Marks one main-thread call; counts a second thread arriving while one is inside.
class MainScope {
public:
    // A depth above zero on entry means a call is already inside; if it came from a thread other
    // than the last owner it counts as overlap, while a nested call on the same thread does not.
    MainScope() {
        if (depth_.fetch_add(1) > 0 && owner_.load() != std::this_thread::get_id())
            probe().overlapping_main_calls.fetch_add(1);
        owner_.store(std::this_thread::get_id());
    }
    // Only depth is undone; owner_ keeps the last thread that entered.
    ~MainScope() { depth_.fetch_sub(1); }

private:
    // Static, so calls on two different instances can count as overlap too.
    static inline std::atomic<int> depth_{0};
    static inline std::atomic<std::thread::id> owner_{};
};

// Owns its clap_plugin table and hands the host a pointer to it; p_destroy recovers and deletes
// this object through instance_of.
class Plugin {
public:
    Plugin(const clap_host* host, const clap_plugin_descriptor* desc, Gui gui);
    ~Plugin();
    const clap_host* host() const noexcept { return host_; }
    const clap_plugin* table() const noexcept { return &plugin_; }
    Gui gui() const noexcept { return gui_; }

    void init();
    bool activate(double rate);
    void tick();
    clap_process_status process(const clap_process& p) noexcept;
    void apply(const clap_event_header* h, std::uint32_t time, OutputEvents& out) noexcept;
    bool get(clap_id id, double* out) const;
    bool to_text(clap_id id, double v, char* buf, std::uint32_t cap) const;
    bool from_text(clap_id id, const char* text, double* out) const;
    bool save(const clap_ostream* s) const;
    bool load(const clap_istream* s);

    // Atomic because process reads them on the audio thread while main-thread calls read and write
    // them.
    std::atomic<double> gain_{1.0};
    std::atomic<double> wave_{0.0};
    std::atomic<double> secret_{0.0};
    // Velocity held per key 0 to 127; process sums it into the output level, and activate and
    // reset clear it.
    std::array<double, 128> velocity_{};

private:
    void hold(int key, double velocity, std::uint32_t time, OutputEvents& out) noexcept;

    clap_plugin plugin_;
    const clap_host* host_;
    Gui gui_;
    // Host timer id, set only when registration succeeded; the destructor unregisters it.
    std::optional<clap_id> timer_;
};

// Runs fn on the Plugin behind p through guarded, labelled by what, and returns neutral when that
// fails.
template <class R, class Fn>
R call(const clap_plugin* p, const char* what, R neutral, Fn&& fn) noexcept {
    return guarded<Plugin>(p, what, neutral, std::forward<Fn>(fn));
}

bool p_init(const clap_plugin* p) {
    return call(p, "init", false, [](Plugin& s) {
        s.init();
        return true;
    });
}
// Deletes the Plugin that owns the table; instance_of finds it through plugin_data.
void p_destroy(const clap_plugin* p) { delete instance_of<Plugin>(p); }
// The frame counts are ignored; only the rate is checked, in Plugin::activate.
bool p_activate(const clap_plugin* p, double rate, std::uint32_t, std::uint32_t) {
    MainScope scope;
    return call(p, "activate", false, [&](Plugin& s) { return s.activate(rate); });
}
// Deactivation does nothing but mark a main-thread call.
void p_deactivate(const clap_plugin*) { MainScope scope; }
bool p_start(const clap_plugin*) {
    // Starting and stopping only count on the probe.
    probe().start_processing.fetch_add(1);
    return true;
}
void p_stop(const clap_plugin*) { probe().stop_processing.fetch_add(1); }
// Releases every held key.
void p_reset(const clap_plugin* p) {
    guarded_void<Plugin>(p, "reset", [](Plugin& s) { s.velocity_.fill(0.0); });
}
clap_process_status p_process(const clap_plugin* p, const clap_process* proc) {
    // A null process struct is an error before any guard runs.
    if (proc == nullptr) return CLAP_PROCESS_ERROR;
    return call(p, "process", CLAP_PROCESS_ERROR, [&](Plugin& s) { return s.process(*proc); });
}
void p_on_main_thread(const clap_plugin*) {
    MainScope scope;
    probe().main_callbacks.fetch_add(1);
}

// One stereo output and no audio input.
std::uint32_t audio_count(const clap_plugin*, bool is_input) { return is_input ? 0 : 1; }
bool audio_get(const clap_plugin*, std::uint32_t index, bool is_input, clap_audio_port_info* info) {
    if (index != 0 || is_input || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    (void)write_cstr("main", info->name, CLAP_NAME_SIZE);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // No input port is paired with it for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
constexpr clap_plugin_audio_ports AUDIO_PORTS{.count = &audio_count, .get = &audio_get};

// One note input that takes CLAP or MIDI notes, preferring CLAP.
std::uint32_t note_count(const clap_plugin*, bool is_input) { return is_input ? 1 : 0; }
bool note_get(const clap_plugin*, std::uint32_t index, bool is_input, clap_note_port_info* info) {
    if (index != 0 || !is_input || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    (void)write_cstr("notes", info->name, CLAP_NAME_SIZE);
    return true;
}
constexpr clap_plugin_note_ports NOTE_PORTS{.count = &note_count, .get = &note_get};

std::uint32_t latency_get(const clap_plugin*) { return LATENCY; }
constexpr clap_plugin_latency LATENCY_EXT{.get = &latency_get};

struct ParamDef {
    clap_id id;
    std::uint32_t flags;
    const char* name;
    double min, max, def;
};
// The ids, flags, ranges and defaults that params_info reports; Secret is hidden.
constexpr ParamDef PARAMS[] = {
    {GAIN, CLAP_PARAM_IS_AUTOMATABLE, "Gain", 0.0, 2.0, 1.0},
    {WAVE, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM, "Wave", 0.0, 3.0, 0.0},
    {SECRET, CLAP_PARAM_IS_HIDDEN, "Secret", -1.0, 1.0, 0.0},
};
constexpr std::uint32_t PARAM_COUNT = std::size(PARAMS);

std::uint32_t params_count(const clap_plugin*) { return PARAM_COUNT; }
bool params_info(const clap_plugin*, std::uint32_t index, clap_param_info* info) {
    MainScope scope;
    // index is a position in PARAMS, not a parameter id.
    if (index >= PARAM_COUNT || info == nullptr) return false;
    const ParamDef& d = PARAMS[index];
    std::memset(info, 0, sizeof *info);
    info->id = d.id;
    info->flags = d.flags;
    (void)write_cstr(d.name, info->name, CLAP_NAME_SIZE);
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}
bool params_value(const clap_plugin* p, clap_id id, double* out) {
    MainScope scope;
    return call(p, "params.get_value", false, [&](Plugin& s) { return s.get(id, out); });
}
bool params_to_text(const clap_plugin* p, clap_id id, double v, char* buf, std::uint32_t cap) {
    MainScope scope;
    return call(p, "params.value_to_text", false, [&](Plugin& s) { return s.to_text(id, v, buf, cap); });
}
bool params_to_value(const clap_plugin* p, clap_id id, const char* text, double* out) {
    MainScope scope;
    return call(p, "params.text_to_value", false, [&](Plugin& s) { return s.from_text(id, text, out); });
}
// An edit of Gain to 0.5 (gesture begin, value, gesture end), as an editor would report it.
void report_gain_edit(std::uint32_t time, OutputEvents& out) noexcept {
    // Begin, value and end all at one time stamp, in that order.
    out.try_push(make_gesture(true, time, GAIN));
    out.try_push(make_param_value(time, GAIN, 0.5));
    out.try_push(make_gesture(false, time, GAIN));
}

void params_flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    guarded_void<Plugin>(p, "params.flush", [&](Plugin& s) {
        OutputEvents pusher(out);
        for (const Event e : InputEvents(in)) s.apply(e.header, e.time, pusher);
        // Each flag fires once, since exchange clears it as it reads; a positive gesture_in_flush
        // pushes gesture begins for Gain and Secret, and a negative one pushes ends.
        if (probe().edit_in_flush.exchange(false)) report_gain_edit(0, pusher);
        if (const int g = probe().gesture_in_flush.exchange(0)) {
            pusher.try_push(make_gesture(g > 0, 0, GAIN));
            pusher.try_push(make_gesture(g > 0, 0, SECRET));
        }
    });
}
constexpr clap_plugin_params PARAMS_EXT{.count = &params_count,
                                        .get_info = &params_info,
                                        .get_value = &params_value,
                                        .value_to_text = &params_to_text,
                                        .text_to_value = &params_to_value,
                                        .flush = &params_flush};

bool state_save(const clap_plugin* p, const clap_ostream* s) {
    MainScope scope;
    return call(p, "state.save", false, [&](Plugin& self) { return self.save(s); });
}
bool state_load(const clap_plugin* p, const clap_istream* s) {
    MainScope scope;
    return call(p, "state.load", false, [&](Plugin& self) { return self.load(s); });
}
constexpr clap_plugin_state STATE{.save = &state_save, .load = &state_load};

bool gui_supported(const clap_plugin*, const char* api, bool floating) {
    // Only embedded X11 windows are supported.
    return !floating && id_equals(api, CLAP_WINDOW_API_X11);
}
bool gui_preferred(const clap_plugin*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
const clap_host_posix_fd_support* fd_support(const clap_plugin* p) {
    const Plugin* self = instance_of<Plugin>(p);
    return self != nullptr ? host_extension<clap_host_posix_fd_support>(self->host(), CLAP_EXT_POSIX_FD_SUPPORT)
                           : nullptr;
}
bool gui_create(const clap_plugin* p, const char* api, bool floating) {
    if (!gui_supported(p, api, floating)) return false;
    const int fd = probe().gui_fd.load();
    // Registers the probe's fd for reading only when the host offers fd support and the test set
    // an fd of 0 or more; gui_destroy removes it under the same test.
    if (const auto* fds = fd_support(p); fds != nullptr && fd >= 0)
        (void)fds->register_fd(instance_of<Plugin>(p)->host(), fd, CLAP_POSIX_FD_READ);
    return true;
}
void gui_destroy(const clap_plugin* p) {
    const int fd = probe().gui_fd.load();
    if (const auto* fds = fd_support(p); fds != nullptr && fd >= 0)
        (void)fds->unregister_fd(instance_of<Plugin>(p)->host(), fd);
}
bool gui_scale(const clap_plugin*, double) { return true; }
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
    return call(p, "gui.set_size", false, [&](Plugin& s) {
        const auto* g = host_extension<clap_host_gui>(s.host(), CLAP_EXT_GUI);
        // False when the host has no gui extension or refuses the size.
        return g != nullptr && g->request_resize(s.host(), w, h);
    });
}
// Any non-null window is accepted as a parent.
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

// Each tick counts on the probe and asks the host for a parameter flush, which arrives as
// params_flush.
void timer_tick(const clap_plugin* p, clap_id) {
    MainScope scope;
    guarded_void<Plugin>(p, "timer", [](Plugin& s) { s.tick(); });
}
constexpr clap_plugin_timer_support TIMER{.on_timer = &timer_tick};

const void* p_get_extension(const clap_plugin* p, const char* id) {
    if (id_equals(id, CLAP_EXT_AUDIO_PORTS)) return &AUDIO_PORTS;
    if (id_equals(id, CLAP_EXT_NOTE_PORTS)) return &NOTE_PORTS;
    if (id_equals(id, CLAP_EXT_LATENCY)) return &LATENCY_EXT;
    if (id_equals(id, CLAP_EXT_PARAMS)) return &PARAMS_EXT;
    if (id_equals(id, CLAP_EXT_STATE)) return &STATE;
    if (id_equals(id, CLAP_EXT_TIMER_SUPPORT)) return &TIMER;
    const Plugin* self = instance_of<Plugin>(p);
    // The GUI extension exists only in the X11 variant of the plugin.
    if (id_equals(id, CLAP_EXT_GUI) && self != nullptr && self->gui() == Gui::X11) return &GUI;
    return nullptr;
}

// plugin_data is this, so the Plugin must stay at one address; create allocates it on the heap and
// only ever hands out table().
Plugin::Plugin(const clap_host* host, const clap_plugin_descriptor* desc, Gui gui)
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
      host_(host),
      gui_(gui) {}

// Unregisters only if init registered a timer and the host offers timer support.
Plugin::~Plugin() {
    const auto* timers = host_extension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
    if (timer_ && timers != nullptr) timers->unregister_timer(host_, *timer_);
}

void Plugin::init() {
    MainScope scope;
    const auto* timers = host_extension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
    clap_id id = CLAP_INVALID_ID;
    // timer_ stays empty when the host has no timer support or refuses the timer.
    if (timers != nullptr && timers->register_timer(host_, TIMER_PERIOD_MS, &id)) timer_ = id;
}

bool Plugin::activate(double rate) {
    // !(rate > 0) also rejects NaN; the throw becomes false through the guard in p_activate.
    if (!(rate > 0.0)) throw std::invalid_argument("bad sample rate");
    // Activation starts with no keys held.
    velocity_.fill(0.0);
    return true;
}

void Plugin::tick() {
    probe().timer_ticks.fetch_add(1);
    const auto* params = host_extension<clap_host_params>(host_, CLAP_EXT_PARAMS);
    if (params != nullptr) params->request_flush(host_);
}

void Plugin::hold(int key, double velocity, std::uint32_t time, OutputEvents& out) noexcept {
    if (key < 0 || key > 127) return;
    velocity_[static_cast<std::size_t>(key)] = velocity;
    // A note-on at key 127 also reports a Gain edit at that event's time, so tests can see output
    // events from process.
    if (velocity > 0.0 && key == 127) report_gain_edit(time, out);
}

void Plugin::apply(const clap_event_header* h, std::uint32_t time, OutputEvents& out) noexcept {
    Received& r = probe().received;
    // Logs each event into the probe's fixed list: total counts every event, while items stop
    // filling at CAPACITY.
    auto note = [&](std::int32_t key_or_id, double value) {
        r.total.fetch_add(1);
        const std::uint32_t n = r.count.load();
        if (n < Received::CAPACITY) {
            r.items[n] = {h->type, time, key_or_id, value};
            r.count.store(n + 1);
        }
    };
    if (const auto* n = event_as<clap_event_note>(h)) {
        note(n->key, n->velocity);
        // Notes on a port above 0 are recorded but do not sound.
        if (n->port_index > 0) return;
        // Any note event other than NOTE_ON sets the key's velocity to 0.
        hold(n->key, h->type == CLAP_EVENT_NOTE_ON ? n->velocity : 0.0, time, out);
    } else if (const auto* m = event_as<clap_event_midi>(h)) {
        // Records the status byte as the key and packs the data bytes as data1 × 256 + data2;
        // status 0x90 with 60 and 100 records 15460.
        note(m->data[0], m->data[1] * 256.0 + m->data[2]);
        const std::uint8_t kind = m->data[0] & 0xF0;
        const int key = m->data[1] & 0x7F;
        // The channel is masked off; a note-on velocity 0 to 127 maps to 0 to 1, so a note-on at
        // velocity 0 holds silence.
        if (kind == 0x90) hold(key, m->data[2] / 127.0, time, out);
        if (kind == 0x80) hold(key, 0.0, time, out);
    } else if (const auto* v = event_as<clap_event_param_value>(h)) {
        note(static_cast<std::int32_t>(v->param_id), v->value);
        // Each value is clamped to its parameter's range; Wave is also rounded to a whole step.
        if (v->param_id == GAIN) gain_ = std::clamp(v->value, 0.0, 2.0);
        if (v->param_id == WAVE) wave_ = std::clamp(std::round(v->value), 0.0, 3.0);
        if (v->param_id == SECRET) secret_ = std::clamp(v->value, -1.0, 1.0);
    } else if (const auto* t = event_as<clap_event_transport>(h)) {
        r.tempo = t->tempo;
        r.transport_flags = t->flags;
        r.song_pos_beats = t->song_pos_beats;
        r.tsig_num = t->tsig_num;
        r.tsig_denom = t->tsig_denom;
    }
}

clap_process_status Plugin::process(const clap_process& p) noexcept {
    // Needs at least one output with two 32-bit channels.
    if (p.audio_outputs_count < 1 || p.audio_outputs[0].data32 == nullptr || p.audio_outputs[0].channel_count < 2) {
        return CLAP_PROCESS_ERROR;
    }
    OutputEvents out(p.out_events);
    // Transport is applied before the events, so the probe's transport fields are set for each
    // block.
    if (p.transport != nullptr) apply(&p.transport->header, 0, out);
    float* left = p.audio_outputs[0].data32[0];
    float* right = p.audio_outputs[0].data32[1];
    const InputEvents events(p.in_events);
    Batcher batcher(events);
    Batch batch;
    // The batcher splits the block at event times: a batch's events apply first, then its frame
    // range is filled, so a note-on mid-block starts sound at its own frame.
    while (batcher.next(batch)) {
        for (const Event e : batch) apply(e.header, e.time, out);
        const Batch::Range range = batch.range(p.frames_count);
        double held = 0.0;
        for (const double v : velocity_) held += v;
        // Gain 1 with two keys held at 0.5 and 1.0 writes 1.5 to every frame of the range.
        const auto level = static_cast<float>(gain_.load() * held);
        for (std::uint32_t i = range.begin; i < range.end; ++i) left[i] = right[i] = level;
    }
    // Each flag fires at most once per setting, as exchange clears it; the host callbacks are
    // skipped when the host leaves them null.
    if (probe().log_in_process.exchange(false)) log(host_, CLAP_LOG_WARNING, LOG_LINE);
    if (probe().request_callback_in_process.exchange(false) && host_->request_callback != nullptr)
        host_->request_callback(host_);
    if (probe().restart_in_process.exchange(false) && host_->request_restart != nullptr) host_->request_restart(host_);
    return CLAP_PROCESS_CONTINUE;
}

bool Plugin::get(clap_id id, double* out) const {
    if (out == nullptr) return false;
    // Returns each parameter's current value; an unknown id is false.
    if (id == GAIN) *out = gain_;
    else if (id == WAVE) *out = wave_;
    else if (id == SECRET) *out = secret_;
    else return false;
    return true;
}

bool Plugin::to_text(clap_id id, double v, char* buf, std::uint32_t cap) const {
    if (id == WAVE) {
        // The clamped value is rounded to choose a label: 1.4 gives Saw.
        const int i = base::round_to<int>(std::clamp(v, 0.0, 3.0));
        return write_cstr(WAVES[i], buf, cap);
    }
    if (id != GAIN && id != SECRET) return false;
    // Two decimals, with " x" after Gain only: Gain 1 gives "1.00 x", Secret −0.5 gives "-0.50".
    return write_cstr(base::format_fixed(v, 2) + (id == GAIN ? " x" : ""), buf, cap);
}

bool Plugin::from_text(clap_id id, const char* text, double* out) const {
    if (text == nullptr || out == nullptr) return false;
    std::string_view t(text);
    if (t == "boom") throw std::runtime_error("boom");  // lets tests reach the guard
    if (id == WAVE) {
        for (int i = 0; i < 4; ++i)
            if (t == WAVES[i]) {
                *out = i;
                return true;
            }
        return false;
    }
    if (id != GAIN && id != SECRET) return false;
    // Accepts the text to_text writes, with or without the " x".
    if (t.ends_with(" x")) t.remove_suffix(2);
    // The parsed value is not clamped to the parameter's range.
    const auto v = base::parse_decimal_f64(t);
    if (!v) return false;
    *out = *v;
    return true;
}

bool Plugin::save(const clap_ostream* s) const {
    // The magic bytes, then the three values as raw doubles in memory order.
    std::vector<std::uint8_t> blob(STATE_SIZE);
    std::memcpy(blob.data(), STATE_MAGIC, 4);
    const double values[3] = {gain_, wave_, secret_};
    std::memcpy(blob.data() + 4, values, sizeof values);
    return write_all(s, blob);
}

bool Plugin::load(const clap_istream* s) {
    std::vector<std::uint8_t> blob;
    // An unreadable stream gives false; a blob of the wrong size or magic throws, which the guard
    // in state_load turns into false.
    if (read_all(s, blob, STATE_READ_CAP) != ReadStatus::Ok) return false;
    if (blob.size() != STATE_SIZE || std::memcmp(blob.data(), STATE_MAGIC, 4) != 0)
        throw std::runtime_error("not a fake state");
    double values[3];
    std::memcpy(values, blob.data() + 4, sizeof values);
    gain_ = values[0];
    wave_ = values[1];
    secret_ = values[2];
    const auto* params = host_extension<clap_host_params>(host_, CLAP_EXT_PARAMS);
    // After a load the host is asked to rescan parameter values.
    if (params != nullptr) params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

template <Gui G>
struct Product {
    // The descriptor is the same for both GUI variants; only the Gui passed at create differs.
    static DescriptorInfo descriptor_info() noexcept {
        return {.id = ID,
                .name = "Fake Synth",
                .vendor = "Fake Labs",
                .url = "https://example.invalid/fake",
                .version = "1.2.3",
                .features = FEATURES};
    }
    static const clap_plugin* create(const clap_host* host, const clap_plugin_descriptor* desc) {
        // Allocated on the heap and freed by p_destroy.
        return (new Plugin(host, desc, G))->table();
    }
};

}  // namespace

const clap_plugin_entry& entry(Gui gui) {
    // One entry per Gui value, so a test chooses whether the plugin offers an X11 GUI.
    return gui == Gui::X11 ? EntryGlue<Product<Gui::X11>>::ENTRY : EntryGlue<Product<Gui::None>>::ENTRY;
}

}  // namespace testkit::fake
