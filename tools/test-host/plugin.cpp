/*
 * Wraps one created plug-in and forwards each host call to its function table. It tracks whether
 * the plug-in is active and processing, so that destruction can unwind in order: stop_processing,
 * then deactivate, then destroy. Extension calls go through extension(), which answers nullptr
 * when the plug-in lacks get_extension or that extension, and each wrapper turns that into the
 * same result as a refusal. Audio runs through process_into with buffers the caller owns, while
 * process wraps it with fresh vectors. run_loop imitates a host main loop over the timers and
 * descriptors recorded by the TestHost.
 */
#include "tools/test-host/plugin.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clap/streams.h"
#include "tools/test-host/messages.h"

namespace test_host {

using namespace clap_abi;

// The id must appear among the factory's descriptors before create_plugin is called. With an empty
// id and an empty factory, want is "" and the error text carries no detail.
PluginInstance::PluginInstance(const Module& module, TestHost& host, const std::string& id) : host_(&host) {
    const std::string want = id.empty() ? module.first_plugin_id() : id;
    const clap_plugin_factory& f = module.factory();
    bool listed = false;
    // Every descriptor is checked with no early exit, and a null descriptor or id simply fails to
    // match.
    for (std::uint32_t i = 0; i < f.get_plugin_count(&f); ++i) {
        const clap_plugin_descriptor* d = f.get_plugin_descriptor(&f, i);
        listed = listed || (d != nullptr && d->id != nullptr && want == d->id);
    }
    if (!listed) throw HostError(std::string(messages::NO_PLUGIN) + want);
    plugin_ = f.create_plugin(&f, host.host(), want.c_str());
    if (plugin_ == nullptr) throw HostError(messages::CREATE_FAILED);
    // If init fails, the instance is destroyed here, because a constructor that throws gets no
    // destructor call.
    if (!plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        throw HostError(messages::PLUGIN_INIT_FAILED);
    }
}

PluginInstance::~PluginInstance() {
    // Processing must end before deactivation, and both must come before destroy.
    if (processing_) stop_processing();
    if (active_) deactivate();
    plugin_->destroy(plugin_);
}

bool PluginInstance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    // The flag keeps the plug-in's answer, so a refused activation is not deactivated later.
    active_ = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
    return active_;
}

void PluginInstance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool PluginInstance::start_processing() {
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void PluginInstance::stop_processing() {
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void PluginInstance::reset() { plugin_->reset(plugin_); }

clap_process_status PluginInstance::process_into(StereoBlock& block, const EventList& in, OutputList& out,
                                                 const clap_event_transport* transport, std::int64_t steady_time) {
    // Clearing first makes any frame the plug-in leaves untouched read as silence rather than as
    // the previous block.
    std::fill(block.left.begin(), block.left.end(), 0.0f);
    std::fill(block.right.begin(), block.right.end(), 0.0f);
    float* channels[2] = {block.left.data(), block.right.data()};
    clap_audio_buffer output{
        .data32 = channels, .data64 = nullptr, .channel_count = 2, .latency = 0, .constant_mask = 0};
    // frames_count is the shorter of the two channels, so mismatched vectors never let the plug-in
    // write past either one.
    const clap_process p{.steady_time = steady_time,
                         .frames_count = static_cast<std::uint32_t>(std::min(block.left.size(), block.right.size())),
                         .transport = transport,
                         .audio_inputs = nullptr,
                         .audio_outputs = &output,
                         .audio_inputs_count = 0,
                         .audio_outputs_count = 1,
                         .in_events = in.list(),
                         .out_events = out.list()};
    return plugin_->process(plugin_, &p);
}

ProcessResult PluginInstance::process(std::uint32_t frames, const EventList& in, OutputList& out,
                                      const clap_event_transport* transport, std::int64_t steady_time) {
    // Unlike process_into, this allocates a new block on each call.
    StereoBlock block(frames);
    ProcessResult r;
    r.status = process_into(block, in, out, transport, steady_time);
    r.left = std::move(block.left);
    r.right = std::move(block.right);
    return r;
}

std::uint32_t PluginInstance::audio_port_count(bool is_input) const {
    const auto* ext = extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    return ext != nullptr ? ext->count(plugin_, is_input) : 0;
}

std::optional<clap_audio_port_info> PluginInstance::audio_port(std::uint32_t index, bool is_input) const {
    const auto* ext = extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info info{};
    if (ext == nullptr || !ext->get(plugin_, index, is_input, &info)) return std::nullopt;
    return info;
}

std::optional<clap_note_port_info> PluginInstance::note_port(std::uint32_t index, bool is_input) const {
    const auto* ext = extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    clap_note_port_info info{};
    if (ext == nullptr || !ext->get(plugin_, index, is_input, &info)) return std::nullopt;
    return info;
}

std::optional<std::uint32_t> PluginInstance::latency() const {
    const auto* ext = extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    if (ext == nullptr) return std::nullopt;
    return ext->get(plugin_);
}

std::uint32_t PluginInstance::param_count() const {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    return ext != nullptr ? ext->count(plugin_) : 0;
}

std::optional<clap_param_info> PluginInstance::param_info(std::uint32_t index) const {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    clap_param_info info{};
    if (ext == nullptr || !ext->get_info(plugin_, index, &info)) return std::nullopt;
    return info;
}

// Scans in index order and answers the first match, so a name listed twice yields the lower index.
// strnlen bounds the name by CLAP_NAME_SIZE, so an unterminated name is not read past its field.
std::optional<clap_param_info> PluginInstance::param_named(std::string_view name) const {
    const std::uint32_t count = param_count();
    for (std::uint32_t i = 0; i < count; ++i)
        if (auto info = param_info(i);
            info && name == std::string_view(info->name, strnlen(info->name, CLAP_NAME_SIZE)))
            return info;
    return std::nullopt;
}

std::optional<double> PluginInstance::param_value(clap_id id) const {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    double v = 0.0;
    if (ext == nullptr || !ext->get_value(plugin_, id, &v)) return std::nullopt;
    return v;
}

std::optional<std::string> PluginInstance::value_to_text(clap_id id, double value, std::uint32_t capacity) const {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    // A guard byte past the capacity shows a plug-in that writes beyond the buffer it was given.
    std::vector<char> buf(capacity + 1, '\x7f');
    // With capacity 256 the buffer holds 257 bytes: the plug-in may use the first 256, and byte
    // 256 must still hold the guard.
    if (ext == nullptr || !ext->value_to_text(plugin_, id, value, buf.data(), capacity)) {
        return std::nullopt;
    }
    if (buf[capacity] != '\x7f') return std::nullopt;
    const auto end = std::find(buf.begin(), buf.begin() + capacity, '\0');
    // A success with no terminator inside the capacity counts as a failure, and with capacity 0
    // every success ends here.
    if (end == buf.begin() + capacity) return std::nullopt;  // not terminated
    return std::string(buf.begin(), end);
}

std::optional<double> PluginInstance::text_to_value(clap_id id, const char* text) const {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    double v = 0.0;
    if (ext == nullptr || !ext->text_to_value(plugin_, id, text, &v)) return std::nullopt;
    return v;
}

void PluginInstance::flush(const EventList& in, OutputList& out) {
    const auto* ext = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (ext != nullptr) ext->flush(plugin_, in.list(), out.list());
}

std::optional<std::vector<std::uint8_t>> PluginInstance::save_state(std::size_t chunk) {
    const auto* ext = extension<clap_plugin_state>(CLAP_EXT_STATE);
    VectorOStream out(chunk);
    // The bytes are taken only when save reports success.
    if (ext == nullptr || !ext->save(plugin_, out.stream())) return std::nullopt;
    return out.take();
}

bool PluginInstance::load_state(std::span<const std::uint8_t> bytes, std::size_t chunk) {
    const auto* ext = extension<clap_plugin_state>(CLAP_EXT_STATE);
    BytesIStream in(bytes, chunk);
    return ext != nullptr && ext->load(plugin_, in.stream());
}

void PluginInstance::fire_timers() {
    const auto* ext = extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    if (ext == nullptr) return;
    // Each recorded timer fires once per call, whatever period it was registered with.
    for (const auto& [id, period] : host_->record().timers) ext->on_timer(plugin_, id);
}

int PluginInstance::run_loop(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto* fds_ext = extension<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    // With ms at zero or below the loop never runs, so no timers fire and 0 is answered.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // next_timer starts at now, so the first pass fires the timers at once. Later passes fire them
    // every 16 ms.
    auto next_timer = Clock::now();
    int calls = 0;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (now >= next_timer) {
            fire_timers();
            next_timer = now + std::chrono::milliseconds(16);
        }
        // The watch list is rebuilt on each pass, so descriptors registered or removed inside
        // on_fd or on_timer take effect at the next poll.
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : host_->record().fds)
            watched.push_back(pollfd{fd, static_cast<short>((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0});
        // poll sleeps until the nearer of the next timer and the end, and a negative gap is
        // clamped to 0. For example, 5 ms after a firing with 40 ms left, it waits 11 ms.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(next_timer, end) - now);
        if (poll(watched.data(), watched.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) <= 0)
            continue;
        for (const pollfd& p : watched) {
            // Without posix-fd-support on the plug-in, ready descriptors are seen but no call is
            // made or counted.
            if (p.revents == 0 || fds_ext == nullptr || fds_ext->on_fd == nullptr) continue;
            // POLLIN becomes the read flag, and any of error, hang-up or invalid becomes the error
            // flag; both flags can be set together.
            const clap_posix_fd_flags got = ((p.revents & POLLIN) ? CLAP_POSIX_FD_READ : 0) |
                                            ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? CLAP_POSIX_FD_ERROR : 0);
            fds_ext->on_fd(plugin_, p.fd, got);
            ++calls;
        }
    }
    return calls;
}

}  // namespace test_host
