#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/clap/strings.h"
#include "platform/vst3/component.h"
#include "platform/vst3/component_call.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/plug_view.h"

// The CLAP host the face is to its plug-in, and the main-thread service: the plug-in's callbacks
// and timers run here, and what it reports (edits, restart requests) is handed to the VST3 host.
namespace vst3_face {

using namespace clap_abi;
using component_detail::FixedEvents;

// ---- The CLAP host side ------------------------------------------------------------------------

struct Component::HostSide {
    static Component* self(const clap_host* host) noexcept {
        return host != nullptr ? static_cast<Component*>(host->host_data) : nullptr;
    }

    static void log(const clap_host* host, clap_log_severity, const char* msg) {
        Component* c = self(host);
        if (c == nullptr) return;
        std::string_view text = msg != nullptr ? msg : "";
        // The host called setupProcessing, not setActive: its log line should say so.
        constexpr std::string_view ACTIVATE = "activate: ";
        if (c->trial_activation_ && text.starts_with(ACTIVATE)) {
            c->log("setupProcessing", text.substr(ACTIVATE.size()));
            return;
        }
        c->log(text);
    }
    static void rescan(const clap_host* host, std::uint32_t flags) {
        if (Component* c = self(host)) c->params_rescan(flags);
    }
    static void clear(const clap_host*, clap_id, std::uint32_t) {}
    static void request_flush(const clap_host* host) {
        if (Component* c = self(host)) c->flush_requested_.store(true);
    }
    static bool register_timer(const clap_host* host, std::uint32_t period_ms, clap_id* id) {
        Component* c = self(host);
        return c != nullptr &&
               c->guarded("timer-support.register_timer", false, [&] { return c->timer_register(period_ms, id); });
    }
    static bool unregister_timer(const clap_host* host, clap_id id) {
        Component* c = self(host);
        return c != nullptr &&
               c->guarded("timer-support.unregister_timer", false, [&] { return c->timer_unregister(id); });
    }

    static bool register_fd(const clap_host* host, int fd, clap_posix_fd_flags) {
        Component* c = self(host);
        return c != nullptr && c->guarded("posix-fd-support.register_fd", false, [&] { return c->fd_register(fd); });
    }
    static bool modify_fd(const clap_host* host, int fd, clap_posix_fd_flags) {
        Component* c = self(host);
        if (c == nullptr) return false;
        std::lock_guard<std::recursive_mutex> lock(c->main_);
        return std::find(c->watched_fds_.begin(), c->watched_fds_.end(), fd) != c->watched_fds_.end();
    }
    static bool unregister_fd(const clap_host* host, int fd) {
        Component* c = self(host);
        return c != nullptr &&
               c->guarded("posix-fd-support.unregister_fd", false, [&] { return c->fd_unregister(fd); });
    }

    static bool request_resize(const clap_host* host, std::uint32_t width, std::uint32_t height) {
        Component* c = self(host);
        return c != nullptr &&
               c->guarded("gui.request_resize", false, [&] { return c->view_request_resize(width, height); });
    }
    static void resize_hints_changed(const clap_host*) {}
    static bool request_show(const clap_host*) { return false; }
    static bool request_hide(const clap_host*) { return false; }
    static void closed(const clap_host*, bool) {}

    static constexpr clap_host_log LOG{.log = &log};
    static constexpr clap_host_gui GUI{.resize_hints_changed = &resize_hints_changed,
                                       .request_resize = &request_resize,
                                       .request_show = &request_show,
                                       .request_hide = &request_hide,
                                       .closed = &closed};
    static constexpr clap_host_posix_fd_support FDS{.register_fd = &register_fd,
                                                    .modify_fd = &modify_fd,
                                                    .unregister_fd = &unregister_fd};
    static constexpr clap_host_params PARAMS{.rescan = &rescan, .clear = &clear, .request_flush = &request_flush};
    static constexpr clap_host_timer_support TIMERS{.register_timer = &register_timer,
                                                    .unregister_timer = &unregister_timer};

    static const void* get_extension(const clap_host*, const char* id) {
        if (id_equals(id, CLAP_EXT_LOG)) return &LOG;
        if (id_equals(id, CLAP_EXT_PARAMS)) return &PARAMS;
        if (id_equals(id, CLAP_EXT_TIMER_SUPPORT)) return &TIMERS;
        if (id_equals(id, CLAP_EXT_POSIX_FD_SUPPORT)) return &FDS;
        if (id_equals(id, CLAP_EXT_GUI)) return &GUI;
        return nullptr;
    }
    static void request_restart(const clap_host* host) {
        if (Component* c = self(host)) c->restart_flags_.fetch_or(kReloadComponent);
    }
    static void request_process(const clap_host*) {}  // a VST3 host processes instruments anyway
    static void request_callback(const clap_host* host) {
        if (Component* c = self(host)) c->callback_requested_.store(true);
    }
};

void Component::bind_host_side() noexcept {
    host_ = clap_host{.clap_version = CLAP_VERSION,
                      .host_data = this,
                      .name = "VST3 host",
                      .vendor = "",
                      .url = "",
                      .version = "",
                      .get_extension = &HostSide::get_extension,
                      .request_restart = &HostSide::request_restart,
                      .request_process = &HostSide::request_process,
                      .request_callback = &HostSide::request_callback};
    out_audio_ = clap_output_events{.ctx = this, .try_push = &Component::push_audio_edit};
    out_main_ = clap_output_events{.ctx = this, .try_push = &Component::push_main_edit};
}

// ---- Main-thread service ---------------------------------------------------------------------

void Component::on_helper_tick() noexcept {
    std::unique_lock<std::recursive_mutex> lock(main_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the UI thread is acting as main thread right now
    ++main_depth_;
    service_main();
    --main_depth_;
}

void Component::service_main() noexcept {
    if (plugin_ == nullptr) return;
    guarded("main-thread service", 0, [&] {
        if (callback_requested_.exchange(false) && plugin_->on_main_thread != nullptr) plugin_->on_main_thread(plugin_);
        if (timer_ext_ != nullptr && timer_ext_->on_timer != nullptr && !timers_.empty()) {
            const auto now = std::chrono::steady_clock::now();
            // By id, not by reference: a timer callback may register or unregister timers.
            for (std::size_t i = 0; i < timers_.size(); ++i) {
                if (timers_[i].due > now) continue;
                timers_[i].due = now + std::chrono::milliseconds(timers_[i].period_ms);
                const clap_id id = timers_[i].id;
                timer_ext_->on_timer(plugin_, id);
            }
        }
        if (flush_requested_.exchange(false) && !active_.load()) flush_main(nullptr);
        AudioLog::Line line;
        while (audio_log_.pop(line)) write_log_line(line.text());
        if (const std::uint64_t lost = audio_log_.take_lost()) log(messages::lost_log_lines(lost));
        const std::uint64_t dropped = dropped_total_.load();
        if (dropped != dropped_logged_) {
            log(messages::dropped_events(dropped - dropped_logged_));
            dropped_logged_ = dropped;
        }
        return 0;
    });
}

void Component::flush_main(const clap_input_events* in) {
    if (params_ext_ == nullptr || params_ext_->flush == nullptr) return;
    FixedEvents none{nullptr, 0};
    const clap_input_events empty{.ctx = &none, .size = &FixedEvents::size, .get = &FixedEvents::get};
    params_ext_->flush(plugin_, in != nullptr ? in : &empty, &out_main_);
}

// Hosts that load plug-ins in the background initialize them on a loader thread and make their UI
// calls from another: the thread that shows views and ticks the run loop is the one to send from.
void Component::note_ui_thread() noexcept { ui_thread_ = std::this_thread::get_id(); }

// What the outermost UI-thread call of the given kind hands the host (the table in component.h).
// The host may call back into us from inside what is sent (a sending point of its own then takes
// nothing): what arises meanwhile waits for the next one.
Component::Outbox Component::take_outbox(CallKind kind) noexcept {
    Outbox out;
    if (std::this_thread::get_id() != ui_thread_ || sending_.load()) return out;
    pending_restart_ |= restart_flags_.exchange(0);
    out.owed_ends = std::move(owed_ends_);
    owed_ends_.clear();
    if (!handler_) {
        drop_requests();
    } else {
        out.handler = Counted<IComponentHandler>(handler_.get());
        take_edits(out.edits);
        const bool tick = kind == CallKind::Tick;
        if (tick || !driven_by_run_loop()) out.restart = std::exchange(pending_restart_, 0);
        if (tick && std::exchange(pending_load_values_, false)) out.restart |= kParamValuesChanged;
    }
    if (view_ != nullptr && kind != CallKind::SizeChange) view_->take_resize(out, kind == CallKind::Tick);
    out.generation = generation_.load();
    // Not from the destructor's terminate, which leaves nothing to send.
    if (!out.empty() && refs_.load() > 0) out.self = Counted<Component>(this);
    return out;
}

// Each call checks the generation again: the host may have terminated the instance from inside the
// one before.
void Component::send(Outbox& out) noexcept {
    if (out.empty()) return;
    sending_.store(true);
    guarded("send to host", 0, [&] {
        const auto same_generation = [&] { return generation_.load() == out.generation; };
        for (const OwedEnd& owed : out.owed_ends) {
            if (!same_generation()) break;
            owed.handler->endEdit(owed.id);
        }
        IComponentHandler* h = out.handler.get();
        for (const Edit& e : out.edits) {
            if (!same_generation()) break;
            switch (e.kind) {
                case Edit::Kind::Begin: h->beginEdit(e.id); break;
                case Edit::Kind::Value: h->performEdit(e.id, e.normalized); break;
                case Edit::Kind::End: h->endEdit(e.id); break;
            }
        }
        if (out.restart != 0 && same_generation()) h->restartComponent(out.restart);
        if (out.view && same_generation()) out.view->send_resize(out.size);
        return 0;
    });
    sending_.store(false);
}

void Component::take_edits(std::vector<Edit>& out) noexcept {
    guarded("hand edits to the host", 0, [&] {
        for (const Edit& e : main_edits_) resolve_edit(e, out);
        Edit e;
        while (audio_edits_.try_pop(e)) resolve_edit(e, out);
        // The ring lost edits, perhaps the end of a gesture it holds the begin of.
        if (const std::uint64_t lost = audio_edits_.take_lost()) {
            end_open_gestures(out);
            log(messages::lost_edits(lost));
        }
        return 0;
    });
    main_edits_.clear();
}

void Component::end_open_gestures(std::vector<Edit>& out) {
    out.reserve(out.size() + open_gestures_.size());
    for (const ParamID id : open_gestures_) out.push_back(Edit{Edit::Kind::End, id, 0.0});
    open_gestures_.clear();
}

// VST3 wants every change inside a gesture. The open gestures are booked here, under the lock, in
// the order the calls will go out.
void Component::resolve_edit(const Edit& e, std::vector<Edit>& out) {
    if (out.capacity() - out.size() < 3) out.reserve(std::max<std::size_t>(16, 2 * out.capacity()));
    // From here on only the books can throw, and they change before anything is queued.
    const auto open = std::find(open_gestures_.begin(), open_gestures_.end(), e.id);
    const bool is_open = open != open_gestures_.end();
    switch (e.kind) {
        case Edit::Kind::Begin:
            if (is_open) break;
            open_gestures_.push_back(e.id);
            out.push_back(e);
            break;
        case Edit::Kind::Value:
            if (!is_open) out.push_back(Edit{Edit::Kind::Begin, e.id, 0.0});
            out.push_back(e);
            if (!is_open) out.push_back(Edit{Edit::Kind::End, e.id, 0.0});
            break;
        case Edit::Kind::End:
            if (!is_open) break;
            open_gestures_.erase(open);
            out.push_back(e);
            break;
    }
}

// Requests pending before a load are the generic ones; those the load raises are told apart at its end.
void Component::begin_state_load() noexcept { pending_restart_ |= restart_flags_.exchange(0); }

void Component::end_state_load() noexcept {
    const int32 raised = restart_flags_.exchange(0);
    pending_restart_ |= raised & ~kParamValuesChanged;
    // The host that loaded the state reads the values itself; a tick tells it again once the load
    // has returned, where a run loop gives one.
    if ((raised & kParamValuesChanged) != 0 && driven_by_run_loop()) pending_load_values_ = true;
}

// With no handler to take them, or at terminate.
void Component::drop_requests() noexcept {
    Edit e;
    while (audio_edits_.try_pop(e)) {
    }
    if (const std::uint64_t lost = audio_edits_.take_lost()) log(messages::lost_edits(lost));
    main_edits_.clear();
    restart_flags_.store(0);
    pending_restart_ = 0;
    pending_load_values_ = false;
}

void Component::idle_from_run_loop() noexcept {
    guarded("run loop timer", 0, [&] {
        MainCall call(*this, CallKind::Tick);
        note_ui_thread();
        service_main();
        return 0;
    });
}

// ---- CLAP host callbacks ---------------------------------------------------------------------

bool Component::timer_register(std::uint32_t period_ms, clap_id* id) {
    if (id == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(main_);
    const std::uint32_t period = std::max(period_ms, MIN_TIMER_PERIOD_MS);
    timers_.push_back(
        Timer{next_timer_id_, period, std::chrono::steady_clock::now() + std::chrono::milliseconds(period)});
    *id = next_timer_id_++;
    return true;
}

std::vector<std::uint32_t> Component::timer_periods() {
    std::lock_guard<std::recursive_mutex> lock(main_);
    std::vector<std::uint32_t> out;
    for (const Timer& t : timers_) out.push_back(t.period_ms);
    return out;
}

bool Component::timer_unregister(clap_id id) {
    std::lock_guard<std::recursive_mutex> lock(main_);
    const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

void Component::params_rescan(std::uint32_t flags) noexcept {
    int32 restart = 0;
    if (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT)) restart |= kParamValuesChanged;
    if (flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL)) restart |= kParamValuesChanged | kParamTitlesChanged;
    restart_flags_.fetch_or(restart);
}

bool Component::edit_of(const clap_event_header* h, Edit& out) const noexcept {
    if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value)) {
        const auto* v = reinterpret_cast<const clap_event_param_value*>(h);
        const ParamEntry* e = params_.find(v->param_id);
        if (e == nullptr) return false;
        out = Edit{Edit::Kind::Value, v->param_id, e->to_normalized(v->value)};
        return true;
    }
    if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        h->size >= sizeof(clap_event_param_gesture)) {
        const auto* g = reinterpret_cast<const clap_event_param_gesture*>(h);
        if (params_.find(g->param_id) == nullptr) return false;
        out = Edit{h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? Edit::Kind::Begin : Edit::Kind::End, g->param_id, 0.0};
        return true;
    }
    return false;
}

bool Component::push_audio_edit(const clap_output_events* list, const clap_event_header* event) {
    auto* self = static_cast<Component*>(list->ctx);
    Edit e;
    if (!self->edit_of(event, e)) return true;  // nothing a VST3 host takes from the processor
    return self->audio_edits_.try_push(e);      // a full ring counts what it refuses
}

bool Component::push_main_edit(const clap_output_events* list, const clap_event_header* event) {
    auto* self = static_cast<Component*>(list->ctx);
    Edit e;
    if (!self->edit_of(event, e)) return true;
    try {
        self->main_edits_.push_back(e);
    } catch (...) {
        return false;
    }
    return true;
}

// ---- The run-loop timer ----------------------------------------------------------------------

tresult Component::RunLoopTimer::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::IID.matches(iid) || linux_ui::ITimerHandler::IID.matches(iid)) {
        *obj = static_cast<linux_ui::ITimerHandler*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
// The timer lives inside its component; the host's references keep the component alive.
uint32 Component::RunLoopTimer::addRef() { return owner->addRef(); }
uint32 Component::RunLoopTimer::release() { return owner->release(); }
void Component::RunLoopTimer::onTimer() { owner->idle_from_run_loop(); }

}  // namespace vst3_face
