#pragma once
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clap/abi/events.h"
#include "platform/vst3/component.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/plug_view.h"
#include "platform/vst3/text.h"
#include "platform/vst3/thread_marks.h"

// What the files of Component share beyond its header: the main-thread call guard, the outbox it
// hands the host, the exception guard of every host call, and small helpers. Included only by those
// files.
namespace vst3_face {

// Everything an outermost call hands the host once the lock is let go (the table in component.h):
// always its run-loop registrations and the references it lets go, and at a sending point what
// the handler and the frame are to hear.
struct Component::Outbox {
    Counted<Component> self;  // first made, last let go: the component outlives its send
    // The objects it registers with a run loop, alive until the host has been told to forget them
    // whatever it does from inside the registering calls.
    std::vector<Counted<FUnknown>> holds;
    std::vector<Counted<FUnknown>> releases;
    // Shares of references let go by this outbox or by others whose calls its registrations made.
    std::vector<SharedReleases> shared_releases;
    std::vector<LoopCall> loop_calls;
    bool sending = false;                  // holds the instance's one send
    std::vector<OwedEnds> owed_ends;       // to handlers replaced mid-gesture, sent first
    IComponentHandler* handler = nullptr;  // kept alive by the instance until the send ends
    std::uint32_t handler_serial = 0;
    std::vector<Edit> edits;  // resolved: Begin, Value and End are beginEdit, performEdit and endEdit
    int32 restart = 0;
    Counted<View> view;  // the view whose frame is asked for `size`
    ViewRect size{};
    std::uint32_t generation = 0;  // when taken

    bool empty() const noexcept { return owed_ends.empty() && edits.empty() && restart == 0 && !view; }
};

// Locks the main thread for one host call. Its end is where the outermost call hands the host what
// it owes (the table in component.h): under the lock it takes what its kind lets go, lets go of the
// lock and then makes the calls; a state load hands over nothing.
class Component::MainCall {
public:
    explicit MainCall(Component& c, CallKind kind = CallKind::Ordinary) : c_(c), kind_(kind), lock_(c.main_) {
        if (c_.main_depth_++ == 0) c_.main_owner_.store(std::this_thread::get_id());
        if (kind_ == CallKind::StateLoad && c_.state_loads_++ == 0) c_.begin_state_load();
        if (kind_ == CallKind::SizeChange) ++c_.size_changes_;
        if (kind_ == CallKind::Tick) c_.tick_thread_ = std::this_thread::get_id();
    }
    ~MainCall() {
        if (kind_ == CallKind::StateLoad && --c_.state_loads_ == 0) c_.end_state_load();
        if (kind_ == CallKind::SizeChange) --c_.size_changes_;
        // Made in place, not assigned: a tick pays for no moves of the outbox's lists.
        Outbox out = c_.main_depth_ == 1 && kind_ != CallKind::StateLoad ? c_.take_outbox(kind_) : Outbox{};
        if (--c_.main_depth_ == 0) c_.main_owner_.store(std::thread::id{});
        lock_.unlock();
        c_.send(out);
    }
    MainCall(const MainCall&) = delete;
    MainCall& operator=(const MainCall&) = delete;

private:
    Component& c_;
    const CallKind kind_;
    std::unique_lock<std::recursive_mutex> lock_;
};

template <class R, class Fn>
R Component::guarded(const char* what, R neutral, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::exception& e) {
        log(what, e.what());
    } catch (...) {
        log(what, messages::UNKNOWN_EXCEPTION);
    }
    return neutral;
}

namespace component_detail {

// Threads inside audio-thread calls (process, setProcessing) and threads with a send under way, of
// any instance of the module (component.cpp): a host may tick one instance's run loop from inside
// another's process, or call another instance from inside a handler call.
extern ThreadMarks audio_calls;
extern ThreadMarks sends;

// One input event list of a fixed array (main-thread flushes).
struct FixedEvents {
    const clap_abi::clap_event_param_value* events;
    std::uint32_t count;
    static std::uint32_t size(const clap_abi::clap_input_events* l) {
        return static_cast<const FixedEvents*>(l->ctx)->count;
    }
    static const clap_abi::clap_event_header* get(const clap_abi::clap_input_events* l, std::uint32_t i) {
        const auto* f = static_cast<const FixedEvents*>(l->ctx);
        return i < f->count ? &f->events[i].header : nullptr;
    }
};

inline void write_number(int value, String128 out) noexcept {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    write_utf16(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out, 128);
}

}  // namespace component_detail

}  // namespace vst3_face
