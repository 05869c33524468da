#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

#include "platform/clap/strings.h"
#include "platform/vst3/component.h"
#include "platform/vst3/component_call.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/plug_view.h"
#include "platform/vst3/thread_marks.h"

// The CLAP host the face is to its plug-in, and the main-thread service: the plug-in's callbacks
// and timers run here, and what it reports (edits, restart requests) is handed to the VST3 host.
namespace vst3_face {

using namespace clap_abi;
using component_detail::FixedEvents;
using component_detail::sends;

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
    if (main_depth_++ == 0) main_owner_.store(std::this_thread::get_id());
    service_main();
    if (--main_depth_ == 0) main_owner_.store(std::thread::id{});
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

// Nothing goes from inside any instance's process, whichever thread the host processes on. The
// view's size goes from the thread that attached it (View::take_resize), the rest from the UI thread.
bool Component::may_send(CallKind kind) const noexcept {
    return kind != CallKind::StateLoad && !sending_ && !inside_process() && !sends.here();
}

void Component::let_go(Counted<FUnknown> ref) {
    if (ref) releases_.push_back(std::move(ref));
}

void Component::retire(Counted<FUnknown> handler) {
    if (handler) (sending_ ? retired_ : releases_).push_back(std::move(handler));
}

// What the outermost call of the given kind hands the host (the table in component.h). The host
// may call back into us from inside what is sent (a sending point of its own then takes nothing):
// what arises meanwhile waits for the next one.
Component::Outbox Component::take_outbox(CallKind kind) noexcept {
    Outbox out;
    out.loop_calls = std::exchange(loop_calls_, {});
    guarded("hold what the run loops are given", 0, [&] {
        for (const LoopCall& c : out.loop_calls)
            if (c.registers()) out.holds.emplace_back(c.target());
        return 0;
    });
    out.releases = std::exchange(releases_, {});
    const bool may = may_send(kind);
    if (may && std::this_thread::get_id() == ui_thread_) {
        pending_restart_ |= restart_flags_.exchange(0);
        out.owed_ends = std::exchange(owed_ends_, {});
        if (!handler_) {
            drop_requests();
        } else {
            out.handler = handler_.get();
            out.handler_serial = handler_serial_.load();
            take_edits(out.edits);
            const bool tick = kind == CallKind::Tick;
            if (tick || !driven_by_run_loop()) out.restart = std::exchange(pending_restart_, 0);
            if (tick && std::exchange(pending_load_values_, false)) out.restart |= kParamValuesChanged;
        }
    }
    if (may) {
        if (view_ != nullptr && kind != CallKind::SizeChange) view_->take_resize(out, kind == CallKind::Tick);
        out.generation = generation_.load();
        out.sending = sending_ = !out.empty();
    }
    // Not from the destructor's terminate, which leaves nothing to send.
    if ((out.sending || !out.loop_calls.empty() || !out.releases.empty()) && refs_.load() > 0)
        out.self = Counted<Component>(this);
    return out;
}

// The run loops hear their registrations first; what the outbox lets go goes when it ends.
void Component::send(Outbox& out) noexcept {
    call_run_loops(out);
    if (out.sending) send_edits(out);
}

// Each call checks the generation again, since the host may have terminated the instance from
// inside the one before, and the handler's serial, since it may have replaced the handler.
void Component::send_edits(Outbox& out) noexcept {
    const ThreadMarks::Mark mark(sends);
    std::size_t sent = 0;
    bool restart_sent = false;
    guarded("send to host", 0, [&] {
        const auto same_generation = [&] { return generation_.load() == out.generation; };
        const auto same_handler = [&] { return same_generation() && handler_serial_.load() == out.handler_serial; };
        for (const OwedEnds& owed : out.owed_ends) {
            for (const ParamID id : owed.ids) {
                if (!same_generation()) return 0;
                owed.handler->endEdit(id);
            }
        }
        for (; sent < out.edits.size() && same_handler(); ++sent) {
            const Edit& e = out.edits[sent];
            switch (e.kind) {
                case Edit::Kind::Begin: out.handler->beginEdit(e.id); break;
                case Edit::Kind::Value: out.handler->performEdit(e.id, e.normalized); break;
                case Edit::Kind::End: out.handler->endEdit(e.id); break;
            }
        }
        if (out.restart != 0 && same_handler()) {
            restart_sent = true;
            out.handler->restartComponent(out.restart);
        }
        if (out.view && same_generation()) out.view->send_resize(out.size);
        return 0;
    });
    end_send(out, sent, restart_sent);
}

// The send is over: the next sending point may take the next one. What a replaced handler did not
// get is booked back, and the references it may have used are let go with the outbox.
void Component::end_send(Outbox& out, std::size_t sent, bool restart_sent) noexcept {
    std::lock_guard<std::recursive_mutex> lock(main_);
    guarded("end of a send", 0, [&] {
        if (generation_.load() == out.generation) {
            if (!restart_sent) pending_restart_ |= out.restart;
            if (sent < out.edits.size()) settle_unsent(out.handler, out.edits, sent);
        }
        for (Counted<FUnknown>& ref : retired_) out.releases.push_back(std::move(ref));
        return 0;
    });
    retired_.clear();
    sending_ = false;
}

// The books say what the whole list would have left open at `old`, which heard only the edits
// before `sent`: a parameter whose first unsent edit is a begin is not open there, any other is.
// `old` was replaced meanwhile, so its books are among the owed ends, or none were open.
void Component::settle_unsent(IComponentHandler* old, const std::vector<Edit>& edits, std::size_t sent) {
    auto owed =
        std::find_if(owed_ends_.begin(), owed_ends_.end(), [&](const OwedEnds& o) { return o.handler.get() == old; });
    std::vector<ParamID> seen;
    for (std::size_t i = sent; i < edits.size(); ++i) {
        const Edit& e = edits[i];
        if (std::find(seen.begin(), seen.end(), e.id) != seen.end()) continue;
        seen.push_back(e.id);
        if (owed != owed_ends_.end()) std::erase(owed->ids, e.id);
        if (e.kind == Edit::Kind::Begin) continue;
        if (owed == owed_ends_.end()) {
            // Its reference waits among those the send may use.
            const auto ref = std::find_if(retired_.begin(), retired_.end(),
                                          [&](const Counted<FUnknown>& r) { return r.get() == old; });
            if (ref == retired_.end()) continue;
            owed_ends_.push_back(
                OwedEnds{Counted<IComponentHandler>::adopt(static_cast<IComponentHandler*>(ref->give_up())), {}});
            retired_.erase(ref);
            owed = owed_ends_.end() - 1;
        }
        owed->ids.push_back(e.id);
    }
    if (owed != owed_ends_.end() && owed->ids.empty()) {
        retire(std::move(owed->handler));
        owed_ends_.erase(owed);
    }
}

// Each call is made at once, unless a registration of the same object is under way: the host
// acts from inside it (or waits in it for a thread that does), so the registering thread makes
// the call once its own returns. A loop that refuses the instance's or the view's timer does not
// drive it.
void Component::call_run_loops(Outbox& out) noexcept {
    if (out.loop_calls.empty()) return;  // a tick's usual outbox: nothing to set up for
    std::vector<LoopCall> refused;
    std::vector<FUnknown*> left_to;
    guarded("run loop", 0, [&] {
        for (LoopCall& c : out.loop_calls) {
            const LoopTurn turn = turn_of(c);
            if (turn == LoopTurn::Make) make_loop_call(c, refused);
            if (turn == LoopTurn::Register) register_with_loop(c, refused, out.shared_releases);
            if (turn == LoopTurn::Left && std::find(left_to.begin(), left_to.end(), c.target()) == left_to.end())
                left_to.push_back(c.target());
        }
        if (!left_to.empty()) leave_releases(left_to, out);
        return 0;
    });
    if (refused.empty()) return;
    guarded("run loop", 0, [&] {
        MainCall call(*this);
        for (const LoopCall& c : refused) timer_refused(c);
        return 0;
    });
}

Component::LoopTurn Component::turn_of(LoopCall& c) {
    std::lock_guard<std::recursive_mutex> lock(main_);
    if (c.stale()) return LoopTurn::Stale;
    const auto busy = registering_for(c.target());
    if (busy != registering_.end()) {
        busy->after.push_back(c);
        return LoopTurn::Left;
    }
    if (!c.registers()) return LoopTurn::Make;
    registering_.push_back(Registering{c.target(), {}, {}});
    return LoopTurn::Register;
}

// The registration under way for `target`, or the end. The caller holds `main_`.
std::vector<Component::Registering>::iterator Component::registering_for(FUnknown* target) {
    return std::find_if(registering_.begin(), registering_.end(),
                        [&](const Registering& r) { return r.target == target; });
}

// The references an outbox lets go (the loops its calls name among them) wait for every
// registration under way it left calls to, each of which may still make them, and for the outbox's
// own end. A registration that is over has made them already.
void Component::leave_releases(const std::vector<FUnknown*>& targets, Outbox& out) {
    const auto shared = std::make_shared<std::vector<Counted<FUnknown>>>(std::move(out.releases));
    out.releases.clear();
    out.shared_releases.push_back(shared);
    std::lock_guard<std::recursive_mutex> lock(main_);
    for (FUnknown* target : targets) {
        const auto busy = registering_for(target);
        if (busy != registering_.end()) busy->releases.push_back(shared);
    }
}

// The registration, then what was asked for its object meanwhile, in order, until nothing more is.
// Its shares of what others let go pass to its outbox, whose end lets them go with no lock held.
void Component::register_with_loop(LoopCall& c, std::vector<LoopCall>& refused, std::vector<SharedReleases>& releases) {
    make_loop_call(c, refused);
    for (;;) {
        std::vector<LoopCall> after;
        {
            std::lock_guard<std::recursive_mutex> lock(main_);
            const auto busy = registering_for(c.target());
            after = std::exchange(busy->after, {});
            if (after.empty()) {
                std::move(busy->releases.begin(), busy->releases.end(), std::back_inserter(releases));
                registering_.erase(busy);
                return;
            }
            std::erase_if(after, [](const LoopCall& a) { return a.stale(); });
        }
        for (LoopCall& a : after) make_loop_call(a, refused);
    }
}

void Component::make_loop_call(LoopCall& c, std::vector<LoopCall>& refused) noexcept {
    guarded("run loop", 0, [&] {
        switch (c.kind) {
            case LoopCall::Kind::AddTimer:
                if (c.loop->registerTimer(c.timer, static_cast<linux_ui::TimerInterval>(c.fd_or_ms)) != kResultOk)
                    refused.push_back(c);
                break;
            case LoopCall::Kind::RemoveTimer: c.loop->unregisterTimer(c.timer); break;
            case LoopCall::Kind::Watch: c.loop->registerEventHandler(c.events, c.fd_or_ms); break;
            case LoopCall::Kind::Unwatch: c.loop->unregisterEventHandler(c.events); break;
        }
        return 0;
    });
}

void Component::timer_refused(const LoopCall& c) noexcept {
    if (c.timer == &run_loop_timer_ && run_loop_.get() == c.loop) {
        let_go(std::move(run_loop_));
        update_helper();
    } else if (view_ != nullptr) {
        view_->timer_refused(c);
    }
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

// A host may tick its run loop from inside process: the audio thread is not the UI thread, and the
// plug-in's main-thread work waits for the next tick outside it.
void Component::idle_from_run_loop() noexcept {
    if (inside_process()) return;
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
