#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clap/abi.h"
#include "tools/test-host/event_list.h"
#include "tools/test-host/host.h"
#include "tools/test-host/module.h"

// One plug-in instance driven as a host drives it, all on the calling thread (which plays both the
// main and the audio thread). Every call answers what the plug-in answered; a missing extension
// answers like a refusal. Destruction stops processing, deactivates and destroys as needed.
namespace test_host {

// Stereo output buffers kept across calls: driving the plug-in through them allocates nothing on the
// host's side, so a test can count what the plug-in allocates.
struct StereoBlock {
    explicit StereoBlock(std::uint32_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::vector<float> left;
    std::vector<float> right;
};

struct ProcessResult {
    clap_abi::clap_process_status status = clap_abi::CLAP_PROCESS_ERROR;
    std::vector<float> left;
    std::vector<float> right;
};

class PluginInstance {
public:
    // Creates the plug-in `id` (the factory's first when empty) and calls its init. Throws HostError.
    PluginInstance(const Module& module, TestHost& host, const std::string& id = {});
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_abi::clap_plugin* plugin() const noexcept { return plugin_; }
    template <class T>
    const T* extension(const char* id) const noexcept {
        return plugin_->get_extension != nullptr ? static_cast<const T*>(plugin_->get_extension(plugin_, id)) : nullptr;
    }

    // ---- lifecycle and audio
    bool activate(double sample_rate, std::uint32_t min_frames = 1, std::uint32_t max_frames = 4096);
    void deactivate();
    bool start_processing();
    void stop_processing();
    void reset();
    bool active() const noexcept { return active_; }
    // One block into a stereo 32-bit output (cleared before the call) and no audio input.
    // One block of the block's length into its buffers (cleared first).
    clap_abi::clap_process_status process_into(StereoBlock& block, const EventList& in, OutputList& out,
                                               const clap_abi::clap_event_transport* transport = nullptr,
                                               std::int64_t steady_time = -1);
    ProcessResult process(std::uint32_t frames, const EventList& in, OutputList& out,
                          const clap_abi::clap_event_transport* transport = nullptr, std::int64_t steady_time = -1);

    // ---- ports and latency
    std::uint32_t audio_port_count(bool is_input) const;
    std::optional<clap_abi::clap_audio_port_info> audio_port(std::uint32_t index, bool is_input) const;
    std::optional<clap_abi::clap_note_port_info> note_port(std::uint32_t index, bool is_input) const;
    std::optional<std::uint32_t> latency() const;

    // ---- params
    std::uint32_t param_count() const;
    std::optional<clap_abi::clap_param_info> param_info(std::uint32_t index) const;
    // The parameter the plug-in lists under this name, as a user finds it in the host.
    std::optional<clap_abi::clap_param_info> param_named(std::string_view name) const;
    std::optional<double> param_value(clap_abi::clap_id id) const;
    std::optional<std::string> value_to_text(clap_abi::clap_id id, double value, std::uint32_t capacity = 256) const;
    std::optional<double> text_to_value(clap_abi::clap_id id, const char* text) const;
    void flush(const EventList& in, OutputList& out);

    // ---- state, through in-memory streams that move at most `chunk` bytes per call (0: any)
    std::optional<std::vector<std::uint8_t>> save_state(std::size_t chunk = 0);
    bool load_state(std::span<const std::uint8_t> bytes, std::size_t chunk = 0);

    // ---- timers: calls on_timer once for each timer the host holds for this plug-in
    void fire_timers();

    // ---- the host's main loop for `ms` milliseconds, as a host with posix-fd-support runs it:
    // waits on the watched descriptors, calls on_fd for each one that is readable or failed (as
    // poll reports it) and fires the timers when due. Answers the number of on_fd calls.
    int run_loop(int ms);

private:
    const clap_abi::clap_plugin* plugin_ = nullptr;
    TestHost* host_;
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace test_host
