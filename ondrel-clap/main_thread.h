#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/shared.h"
#include "ondrel-bridge/link.h"
#include "ondrel-clap/param_ids.h"
#include "ondrel-host-native/window.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/plugin_description.h"
#include "platform/clap/abi.h"
#include "platform/clap/gui_keys.h"

// The parts of one plug-in instance that live on the host's main thread, and what every thread
// may read. Failures are thrown with their fixed message; the CLAP trampolines turn them into a
// host log line and a neutral answer.
namespace ondrel_clap {

// Reachable from every thread.
struct Shared {
    explicit Shared(params::ParamIds ids) : ids(std::move(ids)) {}
    params::ParamIds ids;
    std::atomic<bool> processing{false};
};

// Builds the parameter ids, or describes the broken table on standard error (after the plug-in
// id) and refuses with the fixed message.
std::unique_ptr<Shared> new_shared(const ondrel::plugin::PluginUi& ui);

class MainThread {
public:
    MainThread(const ondrel::plugin::PluginUi& ui, const clap_abi::clap_host* host, Shared& shared,
               std::unique_ptr<ondrel::presets::PresetStore> user_store);
    ~MainThread();

    // ---- params
    bool param_info(std::uint32_t index, clap_abi::clap_param_info* out) const;
    bool param_value(clap_abi::clap_id id, double* out);
    bool value_to_text(clap_abi::clap_id id, double value, char* buffer, std::uint32_t capacity) const;
    bool text_to_value(clap_abi::clap_id id, const char* text, double* out) const;
    // The host's flush while no audio processor holds the link.
    void flush(const clap_abi::clap_input_events* in, const clap_abi::clap_output_events* out);

    // ---- state
    void save(const clap_abi::clap_ostream* stream);
    void load(const clap_abi::clap_istream* stream);

    // ---- gui
    static bool api_supported(const char* api, bool floating) noexcept;
    // The host's factor, which overrides the desktop's; refused outside the usable range.
    bool set_scale(double scale);
    // The factor every size and the window use: the host's when given, else the desktop's.
    double scale() const;
    std::pair<std::uint32_t, std::uint32_t> size() const;
    std::pair<std::uint32_t, std::uint32_t> snap(std::uint32_t width, std::uint32_t height) const;
    void set_size(std::uint32_t width, std::uint32_t height);
    void set_parent(const clap_abi::clap_window* window);
    void show();
    void hide();
    void destroy_gui();
    clap_abi::clap_gui_resize_hints resize_hints() const;
    // A key the host passed on to the editor's window; whether the editor used it.
    bool forwarded_key(const clap_abi::gui_key& key);

    // ---- timer, and the editor's display connection when the host watches it
    void on_timer();
    void on_fd(int fd);

    // ---- activation: the link moves to the audio processor and back
    std::optional<ondrel_bridge::link::Link> take_link() noexcept { return std::exchange(link_, std::nullopt); }
    void put_link(ondrel_bridge::link::Link link) noexcept { link_.emplace(std::move(link)); }
    bool holds_link() const noexcept { return link_.has_value(); }

    const ondrel::plugin::PluginUi& ui() const noexcept { return ui_; }
    const base::Shared<ondrel::editor::EditorState>& editor() const noexcept { return editor_; }
    float zoom() const noexcept { return zoom_; }
    std::string badge() const;

private:
    using PixelSize = std::pair<std::uint32_t, std::uint32_t>;
    void pump_if_free();
    void pump_window();
    void follow_parent();
    void ask_once_settled(PixelSize parent);
    void flush_rule();
    std::pair<float, float> layout_size() const;
    float zoom_to_fit(std::uint32_t width, std::uint32_t height) const;
    void stderr_line(std::string_view text) const;

    const ondrel::plugin::PluginUi& ui_;
    const clap_abi::clap_host* host_;
    Shared& shared_;
    base::Shared<ondrel::editor::EditorState> editor_;
    std::optional<ondrel_bridge::link::Link> link_;
    std::unique_ptr<ondrel_host_native::window::EmbeddedWindow> window_;
    struct Timer {
        const clap_abi::clap_host_timer_support* ext;
        clap_abi::clap_id id;
    };
    std::optional<Timer> timer_;
    struct WatchedFd {
        const clap_abi::clap_host_posix_fd_support* ext;
        int fd;
    };
    std::optional<WatchedFd> fd_;
    void unwatch_fd();
    void close_lost_window();
    bool ask_host_for(PixelSize size);
    void forget_requests();
    std::optional<double> host_scale_;
    mutable std::optional<double> desktop_scale_;  // read once, and again when the editor opens
    float zoom_ = 1.0f;
    // The size last asked of the host and not given yet. A host that answers it with another size
    // refuses it: that size is not asked for again until the host gives a size of its own.
    std::optional<PixelSize> asked_;
    // The last size asked for from a size given, and that size: asked once per size the window has.
    std::optional<std::pair<PixelSize, PixelSize>> asked_in_;
    // The size the host gave last, and its window's size at the last timer tick: a host may resize
    // its window without a word, and the editor follows the size the window has.
    std::optional<PixelSize> told_;
    PixelSize parent_seen_;
    bool unheard_ = false;  // the window has a new size, and no word from the host yet
    // A size came (the window's or the host's word) and has not settled yet; the timer ticks it has
    // held since with no pointer button down; the window size at which the editor last asked once
    // more for its step after settling.
    bool settling_ = false;
    int still_ticks_ = 0;
    std::optional<PixelSize> asked_settled_;
};

}  // namespace ondrel_clap
