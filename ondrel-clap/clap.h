/*
 * Adapts a product type P to the CLAP plugin ABI. The concept states what P must supply, and
 * Instance owns one clap_plugin whose function table and extension tables point to static
 * trampolines. Clap hands the entry glue the descriptor texts and a create function. The instance
 * builds its Shared state and MainThread at construction. Activation moves the link from
 * MainThread into a new Processor that drives the engine, and deactivation hands the link back;
 * whether a Processor exists decides where process, reset and parameter flushes go.
 */
#pragma once
#include <cmath>
#include <concepts>
#include <memory>
#include <optional>

#include "ondrel-bridge/engine.h"
#include "ondrel-clap/main_thread.h"
#include "ondrel-clap/messages.h"
#include "ondrel-clap/processor.h"
#include "ondrel/editor/plugin_description.h"
#include "ondrel/presets/preset_store.h"
#include "platform/clap/abi.h"
#include "platform/clap/entry.h"
#include "platform/clap/guard.h"
#include "platform/clap/strings.h"

// The CLAP shell, generic over a product P:
//   static const ondrel::plugin::PluginUi& ui();
//   using Engine = ...;                                   // satisfies ondrel_bridge::engine::Engine
//   static std::unique_ptr<Engine> engine(float sample_rate);             // null: refused
//   static std::unique_ptr<ondrel::presets::PresetStore> preset_store();  // null: the default user store
// `Clap<P>` is what the entry glue needs; every host call goes through one guarded trampoline.
namespace ondrel_clap {

// The float parameter exists only so the concept can check the form of the P::engine call.
template <class P>
concept OndrelPlugin = requires(float sr) {
    { P::ui() } -> std::same_as<const ondrel::plugin::PluginUi&>;
    requires ondrel_bridge::engine::Engine<typename P::Engine>;
    { P::engine(sr) } -> std::same_as<std::unique_ptr<typename P::Engine>>;
    { P::preset_store() } -> std::same_as<std::unique_ptr<ondrel::presets::PresetStore>>;
};

// Sample rates the engine is built for; anything else is refused at activation.
inline bool usable_sample_rate(double sr) noexcept { return std::isfinite(sr) && sr >= 8000.0 && sr <= 768000.0; }

// One live plugin instance. plugin_data is set to this, so the clap_plugin pointer the host holds
// leads back to this object.
template <OndrelPlugin P>
class Instance {
public:
    using Engine = typename P::Engine;

    // Members are built in declaration order: plugin_, host_, shared_, then main_. main_ receives
    // *shared_, so shared_ must stay declared before main_.
    Instance(const clap_abi::clap_host* host, const clap_abi::clap_plugin_descriptor* desc)
        : host_(host),
          shared_(new_shared(P::ui())),
          main_(std::make_unique<MainThread>(P::ui(), host, *shared_, P::preset_store())) {
        // The function table is filled in the body. init always succeeds and on_main_thread does
        // nothing, because all setup is done here.
        plugin_ = clap_abi::clap_plugin{
            .desc = desc,
            .plugin_data = this,
            .init = [](const clap_abi::clap_plugin*) { return true; },
            .destroy = &destroy,
            .activate = &activate,
            .deactivate = &deactivate,
            .start_processing = &start_processing,
            .stop_processing = &stop_processing,
            .reset = &reset,
            .process = &process,
            .get_extension = &get_extension,
            .on_main_thread = [](const clap_abi::clap_plugin*) {},
        };
    }

    const clap_abi::clap_plugin* plugin() const noexcept { return &plugin_; }
    const clap_abi::clap_host* host() const noexcept { return host_; }
    MainThread& main() noexcept { return *main_; }
    Shared& shared() noexcept { return *shared_; }
    // Null while inactive. Callers use this to tell whether activate_now has succeeded without a
    // later deactivate.
    processor::Processor<Engine>* processor() noexcept { return processor_ ? &*processor_ : nullptr; }

    // Takes the steps in this order so that a refused rate or a null engine throws before the link
    // leaves MainThread, and a later activation can still succeed. The thrown errors pass through
    // the guard in activate, which was given false as its neutral result.
    bool activate_now(double sample_rate, std::uint32_t max_frames) {
        if (!main_->holds_link()) throw std::runtime_error(messages::ACTIVATED_TWICE);
        if (!usable_sample_rate(sample_rate)) throw std::runtime_error(messages::SAMPLE_RATE_REFUSED);
        auto engine = P::engine(static_cast<float>(sample_rate));
        if (!engine) throw std::runtime_error(messages::SAMPLE_RATE_REFUSED);
        // holds_link was checked above, so the dereference finds a link.
        auto link = *main_->take_link();
        // The engine is started with the link before both are moved into the Processor, along with
        // the host's maximum block size.
        link.start_engine(*engine);
        processor_.emplace(std::move(engine), std::move(link), *shared_, P::ui().params, max_frames);
        return true;
    }

    // Does nothing when inactive, so repeated deactivation is harmless. The link goes back to
    // MainThread before the Processor is dropped, so the next activate_now finds holds_link true.
    void deactivate_now() {
        if (!processor_) return;
        main_->put_link(processor_->release_link());
        processor_.reset();
    }

private:
    using Self = Instance<P>;
    // Every host entry that touches the instance goes through these two helpers. They pass the
    // entry's name, and for value returns the result the guard uses in place of the lambda's.
    template <class R, class Fn>
    static R call(const clap_abi::clap_plugin* p, const char* what, R neutral, Fn&& fn) noexcept {
        return clap_abi::guarded<Self>(p, what, neutral, std::forward<Fn>(fn));
    }
    template <class Fn>
    static void call_void(const clap_abi::clap_plugin* p, const char* what, Fn&& fn) noexcept {
        clap_abi::guarded_void<Self>(p, what, std::forward<Fn>(fn));
    }

    // ---- clap_plugin
    static void destroy(const clap_abi::clap_plugin* p) noexcept {
        // The instance deletes itself inside the guard; nothing may touch s after this.
        call_void(p, "destroy", [](Self& s) { delete &s; });
    }
    // The host's minimum block size is ignored; only the maximum reaches the Processor.
    static bool activate(const clap_abi::clap_plugin* p, double sr, std::uint32_t, std::uint32_t max_frames) noexcept {
        return call(p, "activate", false, [&](Self& s) { return s.activate_now(sr, max_frames); });
    }
    static void deactivate(const clap_abi::clap_plugin* p) noexcept {
        call_void(p, "deactivate", [](Self& s) { s.deactivate_now(); });
    }
    static bool start_processing(const clap_abi::clap_plugin* p) noexcept {
        // Starting and stopping only flip the shared processing flag, with a release store.
        return call(p, "start_processing", false, [](Self& s) {
            s.shared_->processing.store(true, std::memory_order_release);
            return true;
        });
    }
    static void stop_processing(const clap_abi::clap_plugin* p) noexcept {
        call_void(p, "stop_processing", [](Self& s) { s.shared_->processing.store(false, std::memory_order_release); });
    }
    static void reset(const clap_abi::clap_plugin* p) noexcept {
        call_void(p, "reset", [](Self& s) {
            // Does nothing while inactive.
            if (s.processor_) s.processor_->reset();
        });
    }
    static clap_abi::clap_process_status process(const clap_abi::clap_plugin* p,
                                                 const clap_abi::clap_process* pr) noexcept {
        return call(p, "process", clap_abi::CLAP_PROCESS_ERROR, [&](Self& s) {
            // Without a Processor, that is before activation, the block is reported as an error.
            return s.processor_ ? s.processor_->process(pr, s.host_) : clap_abi::CLAP_PROCESS_ERROR;
        });
    }
    // Neither guarded nor instance-dependent: the id is compared against each supported extension
    // in turn, and the shared static table is returned, or null for any other id.
    static const void* get_extension(const clap_abi::clap_plugin*, const char* id) noexcept {
        using namespace clap_abi;
        if (id_equals(id, CLAP_EXT_GUI)) return &GUI;
        if (id_equals(id, CLAP_EXT_STATE)) return &STATE;
        if (id_equals(id, CLAP_EXT_PARAMS)) return &PARAMS;
        if (id_equals(id, CLAP_EXT_NOTE_PORTS)) return &NOTE_PORTS;
        if (id_equals(id, CLAP_EXT_AUDIO_PORTS)) return &AUDIO_PORTS;
        if (id_equals(id, CLAP_EXT_LATENCY)) return &LATENCY;
        if (id_equals(id, CLAP_EXT_TIMER_SUPPORT)) return &TIMER;
        if (id_equals(id, CLAP_EXT_POSIX_FD_SUPPORT)) return &POSIX_FD;
        if (id_equals(id, EXT_GUI_KEYS)) return &GUI_KEYS;
        return nullptr;
    }

    // ---- ports and latency
    static std::uint32_t audio_ports_count(const clap_abi::clap_plugin*, bool is_input) noexcept {
        // One output port and no audio input.
        return is_input ? 0 : 1;
    }
    static bool audio_ports_get(const clap_abi::clap_plugin* p, std::uint32_t index, bool is_input,
                                clap_abi::clap_audio_port_info* info) noexcept {
        return call(p, "audio_ports.get", false, [&](Self&) {
            // Only output index 0 exists. The struct is zeroed first, so fields not set here read
            // as zero, and there is no input for an in-place pair.
            if (is_input || index != 0 || info == nullptr) return false;
            *info = clap_abi::clap_audio_port_info{};
            info->id = 0;
            (void)clap_abi::write_cstr("main", info->name, sizeof info->name);
            info->flags = clap_abi::CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = clap_abi::CLAP_PORT_STEREO;
            info->in_place_pair = clap_abi::CLAP_INVALID_ID;
            return true;
        });
    }
    static std::uint32_t note_ports_count(const clap_abi::clap_plugin*, bool is_input) noexcept {
        // One note input and no note output.
        return is_input ? 1 : 0;
    }
    static bool note_ports_get(const clap_abi::clap_plugin* p, std::uint32_t index, bool is_input,
                               clap_abi::clap_note_port_info* info) noexcept {
        return call(p, "note_ports.get", false, [&](Self&) {
            if (!is_input || index != 0 || info == nullptr) return false;
            *info = clap_abi::clap_note_port_info{};
            info->id = 0;
            // The port accepts both CLAP and MIDI note events and prefers CLAP.
            info->supported_dialects = clap_abi::CLAP_NOTE_DIALECT_CLAP | clap_abi::CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = clap_abi::CLAP_NOTE_DIALECT_CLAP;
            (void)clap_abi::write_cstr("notes", info->name, sizeof info->name);
            return true;
        });
    }
    // Zero latency is reported.
    static std::uint32_t latency_get(const clap_abi::clap_plugin*) noexcept { return 0; }

    // ---- params
    static std::uint32_t params_count(const clap_abi::clap_plugin*) noexcept {
        // Taken from the product description, not from the instance, so the count is the same for
        // every instance of P.
        return static_cast<std::uint32_t>(P::ui().params.size());
    }
    static bool params_info(const clap_abi::clap_plugin* p, std::uint32_t index,
                            clap_abi::clap_param_info* info) noexcept {
        // The parameter queries are all answered by MainThread.
        return call(p, "params.get_info", false, [&](Self& s) { return s.main_->param_info(index, info); });
    }
    static bool params_value(const clap_abi::clap_plugin* p, clap_abi::clap_id id, double* out) noexcept {
        return call(p, "params.get_value", false, [&](Self& s) { return s.main_->param_value(id, out); });
    }
    static bool params_to_text(const clap_abi::clap_plugin* p, clap_abi::clap_id id, double value, char* buf,
                               std::uint32_t cap) noexcept {
        return call(p, "params.value_to_text", false,
                    [&](Self& s) { return s.main_->value_to_text(id, value, buf, cap); });
    }
    static bool params_from_text(const clap_abi::clap_plugin* p, clap_abi::clap_id id, const char* text,
                                 double* out) noexcept {
        return call(p, "params.text_to_value", false, [&](Self& s) { return s.main_->text_to_value(id, text, out); });
    }
    static void params_flush(const clap_abi::clap_plugin* p, const clap_abi::clap_input_events* in,
                             const clap_abi::clap_output_events* out) noexcept {
        // With a Processor the flush goes to it, otherwise to MainThread, matching which thread
        // the host calls from.
        call_void(p, "params.flush", [&](Self& s) {
            // The host calls this on the audio thread while active, else on the main thread.
            if (s.processor_) {
                s.processor_->flush(in, out);
            } else {
                s.main_->flush(in, out);
            }
        });
    }

    // ---- state
    static bool state_save(const clap_abi::clap_plugin* p, const clap_abi::clap_ostream* stream) noexcept {
        // Save and load report success unless MainThread throws, in which case the guard returns
        // false.
        return call(p, "state.save", false, [&](Self& s) {
            s.main_->save(stream);
            return true;
        });
    }
    static bool state_load(const clap_abi::clap_plugin* p, const clap_abi::clap_istream* stream) noexcept {
        return call(p, "state.load", false, [&](Self& s) {
            s.main_->load(stream);
            return true;
        });
    }

    // ---- gui
    static bool gui_supported(const clap_abi::clap_plugin*, const char* api, bool floating) noexcept {
        // create answers the same question as is_api_supported and builds nothing itself.
        return MainThread::api_supported(api, floating);
    }
    static bool gui_preferred(const clap_abi::clap_plugin*, const char** api, bool* floating) noexcept {
        // Null out-pointers get false; otherwise an embedded X11 window is preferred.
        if (api == nullptr || floating == nullptr) return false;
        *api = clap_abi::CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    }
    static bool gui_create(const clap_abi::clap_plugin*, const char* api, bool floating) noexcept {
        return MainThread::api_supported(api, floating);
    }
    static void gui_destroy(const clap_abi::clap_plugin* p) noexcept {
        call_void(p, "gui.destroy", [](Self& s) { s.main_->destroy_gui(); });
    }
    static bool gui_set_scale(const clap_abi::clap_plugin* p, double scale) noexcept {
        return call(p, "gui.set_scale", false, [&](Self& s) { return s.main_->set_scale(scale); });
    }
    static bool gui_get_size(const clap_abi::clap_plugin* p, std::uint32_t* w, std::uint32_t* h) noexcept {
        return call(p, "gui.get_size", false, [&](Self& s) {
            if (w == nullptr || h == nullptr) return false;
            // size() yields the pair unpacked into the host's two outputs.
            std::tie(*w, *h) = s.main_->size();
            return true;
        });
    }
    // The editor always reports itself as resizable.
    static bool gui_can_resize(const clap_abi::clap_plugin*) noexcept { return true; }
    static bool gui_hints(const clap_abi::clap_plugin* p, clap_abi::clap_gui_resize_hints* hints) noexcept {
        return call(p, "gui.get_resize_hints", false, [&](Self& s) {
            if (hints == nullptr) return false;
            *hints = s.main_->resize_hints();
            return true;
        });
    }
    static bool gui_adjust(const clap_abi::clap_plugin* p, std::uint32_t* w, std::uint32_t* h) noexcept {
        return call(p, "gui.adjust_size", false, [&](Self& s) {
            if (w == nullptr || h == nullptr) return false;
            // The host's proposed size is replaced with MainThread's snapped size.
            std::tie(*w, *h) = s.main_->snap(*w, *h);
            return true;
        });
    }
    static bool gui_set_size(const clap_abi::clap_plugin* p, std::uint32_t w, std::uint32_t h) noexcept {
        return call(p, "gui.set_size", false, [&](Self& s) {
            s.main_->set_size(w, h);
            return true;
        });
    }
    static bool gui_set_parent(const clap_abi::clap_plugin* p, const clap_abi::clap_window* window) noexcept {
        return call(p, "gui.set_parent", false, [&](Self& s) {
            s.main_->set_parent(window);
            return true;
        });
    }
    // Transient parents are accepted and ignored, and suggested titles are dropped.
    static bool gui_set_transient(const clap_abi::clap_plugin*, const clap_abi::clap_window*) noexcept { return true; }
    static void gui_suggest_title(const clap_abi::clap_plugin*, const char*) noexcept {}
    static bool gui_show(const clap_abi::clap_plugin* p) noexcept {
        return call(p, "gui.show", false, [](Self& s) {
            s.main_->show();
            return true;
        });
    }
    static bool gui_hide(const clap_abi::clap_plugin* p) noexcept {
        return call(p, "gui.hide", false, [](Self& s) {
            s.main_->hide();
            return true;
        });
    }

    // ---- keys the host passes on to the editor's window
    static bool gui_key(const clap_abi::clap_plugin* p, const clap_abi::gui_key* key) noexcept {
        // A null key is refused without reaching MainThread; otherwise MainThread decides whether
        // the key was used.
        return call(p, "gui_keys.key", false, [&](Self& s) { return key != nullptr && s.main_->forwarded_key(*key); });
    }

    // ---- the editor's display connection
    static void on_fd(const clap_abi::clap_plugin* p, int fd, clap_abi::clap_posix_fd_flags) noexcept {
        // The descriptor's flags are dropped; only the descriptor reaches MainThread.
        call_void(p, "posix_fd_support.on_fd", [fd](Self& s) { s.main_->on_fd(fd); });
    }

    // ---- timer
    static void on_timer(const clap_abi::clap_plugin* p, clap_abi::clap_id) noexcept {
        // The timer id is ignored, so every timer the host fires reaches on_timer.
        call_void(p, "timer_support.on_timer", [](Self& s) { s.main_->on_timer(); });
    }

    // Static tables shared by all instances of P; get_extension hands out their addresses.
    static constexpr clap_abi::clap_plugin_audio_ports AUDIO_PORTS{.count = &audio_ports_count,
                                                                   .get = &audio_ports_get};
    static constexpr clap_abi::clap_plugin_note_ports NOTE_PORTS{.count = &note_ports_count, .get = &note_ports_get};
    static constexpr clap_abi::clap_plugin_latency LATENCY{.get = &latency_get};
    static constexpr clap_abi::clap_plugin_params PARAMS{.count = &params_count,
                                                         .get_info = &params_info,
                                                         .get_value = &params_value,
                                                         .value_to_text = &params_to_text,
                                                         .text_to_value = &params_from_text,
                                                         .flush = &params_flush};
    static constexpr clap_abi::clap_plugin_state STATE{.save = &state_save, .load = &state_load};
    static constexpr clap_abi::clap_plugin_gui GUI{.is_api_supported = &gui_supported,
                                                   .get_preferred_api = &gui_preferred,
                                                   .create = &gui_create,
                                                   .destroy = &gui_destroy,
                                                   .set_scale = &gui_set_scale,
                                                   .get_size = &gui_get_size,
                                                   .can_resize = &gui_can_resize,
                                                   .get_resize_hints = &gui_hints,
                                                   .adjust_size = &gui_adjust,
                                                   .set_size = &gui_set_size,
                                                   .set_parent = &gui_set_parent,
                                                   .set_transient = &gui_set_transient,
                                                   .suggest_title = &gui_suggest_title,
                                                   .show = &gui_show,
                                                   .hide = &gui_hide};
    static constexpr clap_abi::clap_plugin_timer_support TIMER{.on_timer = &on_timer};
    static constexpr clap_abi::clap_plugin_posix_fd_support POSIX_FD{.on_fd = &on_fd};
    static constexpr clap_abi::plugin_gui_keys GUI_KEYS{.key = &gui_key};

    // The table handed to the host; its address is what plugin() returns.
    clap_abi::clap_plugin plugin_{};
    const clap_abi::clap_host* host_;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<MainThread> main_;
    // Engaged only between a successful activate_now and the next deactivate_now.
    std::optional<processor::Processor<Engine>> processor_;
};

// What the entry glue needs: the descriptor texts and the create function.
template <OndrelPlugin P>
struct Clap {
    // Copies the descriptor texts straight from the product description; no instance is needed.
    static clap_abi::DescriptorInfo descriptor_info() noexcept {
        const auto& ui = P::ui();
        clap_abi::DescriptorInfo info;
        info.id = ui.id;
        info.name = ui.product;
        info.vendor = ui.vendor;
        info.version = ui.version;
        info.features = ui.features;
        return info;
    }
    static const clap_abi::clap_plugin* create(const clap_abi::clap_host* host,
                                               const clap_abi::clap_plugin_descriptor* desc) {
        // The instance is allocated here and lives until the host calls destroy, which deletes it.
        return (new Instance<P>(host, desc))->plugin();
    }
};

}  // namespace ondrel_clap
