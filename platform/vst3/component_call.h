#pragma once
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/clap/abi/events.h"
#include "platform/vst3/component.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/text.h"

// What the files of Component share beyond its header: the main-thread call guard, the exception
// guard of every host call, and small helpers. Included only by those files.
namespace vst3_face {

// Locks the main thread for one host call; the outermost call on the UI thread hands pending
// edits to the host on its way out. Restart requests wait for a tick (send_held_notice).
class Component::MainCall {
public:
    explicit MainCall(Component& c) : c_(c), lock_(c.main_) { ++c_.main_depth_; }
    ~MainCall() {
        if (c_.main_depth_ == 1 && std::this_thread::get_id() == c_.ui_thread_) c_.deliver_to_host();
        --c_.main_depth_;
    }
    MainCall(const MainCall&) = delete;
    MainCall& operator=(const MainCall&) = delete;

private:
    Component& c_;
    std::lock_guard<std::recursive_mutex> lock_;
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
