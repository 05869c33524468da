#include "platform/vst3/plug_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/vst3/component_call.h"
#include "platform/vst3/keys.h"

namespace vst3_face {

using namespace clap_abi;

Component::View::View(Component& owner) : c_(&owner) {
    ticker_.view = this;
    watcher_.view = this;
}

Component::View::~View() {
    MainCall call(*c_);
    detach();
}

tresult Component::View::queryInterface(const char* iid, void** obj) {
    c_->offer_view_size();
    if (obj == nullptr) return kInvalidArgument;
    void* face = nullptr;
    if (FUnknown::IID.matches(iid) || IPlugView::IID.matches(iid)) face = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::IID.matches(iid)) face = static_cast<IPlugViewContentScaleSupport*>(this);
    *obj = face;
    if (face == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Component::View::release() {
    const uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
}

const clap_plugin_gui* Component::View::gui() const noexcept {
    const clap_plugin* p = c_->plugin_;
    if (p == nullptr || p->get_extension == nullptr) return nullptr;
    return static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
}

tresult Component::View::isPlatformTypeSupported(FIDString type) {
    c_->offer_view_size();
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult Component::View::attached(void* parent, FIDString type) {
    return c_->guarded("view.attached", kResultFalse, [&]() -> tresult {
        if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
        // The frame's run loop is asked for before the lock is taken, and let go after it when unused.
        Counted<linux_ui::IRunLoop> frame_loop;
        IPlugFrame* frame = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(c_->main_);
            frame = frame_;
        }
        void* found = nullptr;
        if (frame != nullptr && frame->queryInterface(linux_ui::IRunLoop::IID.data(), &found) == kResultOk && found)
            frame_loop = Counted<linux_ui::IRunLoop>::adopt(static_cast<linux_ui::IRunLoop*>(found));
        MainCall call(*c_);
        if (attached_) return kResultFalse;
        // Another view shows the plug-in's one editor: opening it here would take it from there.
        if (c_->view_ != nullptr) return kResultFalse;
        const clap_plugin_gui* g = gui();
        const clap_plugin* p = c_->plugin_;
        if (g == nullptr || !g->create(p, CLAP_WINDOW_API_X11, false)) return kResultFalse;
        if (scale_) (void)g->set_scale(p, *scale_);  // else the plug-in follows the desktop
        clap_window w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = static_cast<clap_xwnd>(reinterpret_cast<std::uintptr_t>(parent));
        if (!g->set_parent(p, &w)) {
            g->destroy(p);
            return kResultFalse;
        }
        attached_ = true;
        attach_thread_ = std::this_thread::get_id();
        c_->view_ = this;
        c_->note_ui_thread();
        c_->update_helper();
        // The frame's run loop, else the one the host context offered.
        own_loop_ = std::move(frame_loop);
        loop_ = own_loop_ ? own_loop_.get() : c_->run_loop_.get();
        if (loop_ != nullptr)
            queue(LoopCall{.kind = LoopCall::Kind::AddTimer,
                           .loop = loop_,
                           .timer = &ticker_,
                           .fd_or_ms = EDITOR_TIMER_MS,
                           .epoch = &detaches_,
                           .at = detaches_.load()});
        watch_fds();
        return kResultOk;
    });
}

void Component::View::watch_fds() {
    if (loop_ == nullptr) return;
    if (watching_) queue(LoopCall{.kind = LoopCall::Kind::Unwatch, .loop = loop_, .events = &watcher_});
    watching_ = false;
    for (int fd : c_->watched_fds_) {
        queue(LoopCall{.kind = LoopCall::Kind::Watch,
                       .loop = loop_,
                       .events = &watcher_,
                       .fd_or_ms = fd,
                       .epoch = &detaches_,
                       .at = detaches_.load()});
        watching_ = true;
    }
}

void Component::View::detach() noexcept {
    if (!attached_) return;
    attached_ = false;
    detaches_.fetch_add(1);
    set_pending(std::nullopt);
    unsent_.reset();
    if (loop_ != nullptr) {
        if (watching_) queue(LoopCall{.kind = LoopCall::Kind::Unwatch, .loop = loop_, .events = &watcher_});
        watching_ = false;
        queue(LoopCall{.kind = LoopCall::Kind::RemoveTimer, .loop = loop_, .timer = &ticker_});
        loop_ = nullptr;
        c_->let_go(std::move(own_loop_));
    }
    if (c_->view_ == this) c_->view_ = nullptr;
    // A state load's values notice waits only for a tick; with no run loop left to give one, it is
    // dropped (the host read the values after its load). Other pending requests stay.
    if (!c_->driven_by_run_loop()) c_->pending_load_values_ = false;
    if (const clap_plugin_gui* g = gui()) g->destroy(c_->plugin_);
    c_->update_helper();
}

void Component::View::timer_refused(const LoopCall& call) noexcept {
    if (call.timer != &ticker_ || call.loop != loop_) return;
    if (watching_) queue(LoopCall{.kind = LoopCall::Kind::Unwatch, .loop = loop_, .events = &watcher_});
    watching_ = false;
    loop_ = nullptr;
    c_->let_go(std::move(own_loop_));
}

tresult Component::View::onWheel(float) {
    c_->offer_view_size();
    return kResultFalse;
}

tresult Component::View::onKeyDown(char16 key, int16 key_code, int16 modifiers) {
    return forward_key(forwarded_key(key, key_code, modifiers, true));
}

tresult Component::View::onKeyUp(char16 key, int16 key_code, int16 modifiers) {
    return forward_key(forwarded_key(key, key_code, modifiers, false));
}

// Handled only when the editor this view shows used the key; any other key stays the host's.
tresult Component::View::forward_key(const ForwardedKey& key) {
    return c_->guarded("view.onKey", kResultFalse, [&]() -> tresult {
        MainCall call(*c_);
        const clap_plugin* p = c_->plugin_;
        if (!attached_ || p == nullptr || p->get_extension == nullptr) return kResultFalse;
        const auto* keys = static_cast<const plugin_gui_keys*>(p->get_extension(p, EXT_GUI_KEYS));
        const gui_key k = key.as_gui_key();
        return keys != nullptr && keys->key != nullptr && keys->key(p, &k) ? kResultTrue : kResultFalse;
    });
}

tresult Component::View::onFocus(TBool) {
    c_->offer_view_size();
    return kResultOk;
}

tresult Component::View::canResize() {
    c_->offer_view_size();
    return kResultTrue;
}

tresult Component::View::removed() {
    return c_->guarded("view.removed", kResultFalse, [&]() -> tresult {
        MainCall call(*c_);
        if (!attached_) return kResultFalse;
        detach();
        return kResultOk;
    });
}

namespace {

int32 side(std::uint32_t v) { return static_cast<int32>(std::min<std::uint32_t>(v, 1u << 30)); }

// The rectangle's size, when it is one.
bool rect_size(const ViewRect* r, std::uint32_t& w, std::uint32_t& h) {
    if (r == nullptr) return false;
    const std::int64_t dw = std::int64_t{r->right} - r->left;
    const std::int64_t dh = std::int64_t{r->bottom} - r->top;
    if (dw < 0 || dh < 0) return false;
    w = static_cast<std::uint32_t>(std::min<std::int64_t>(dw, 1 << 30));
    h = static_cast<std::uint32_t>(std::min<std::int64_t>(dh, 1 << 30));
    return true;
}

}  // namespace

bool Component::View::size_now(ViewRect& out) const {
    const clap_plugin_gui* g = gui();
    std::uint32_t w = 0, h = 0;
    if (g == nullptr || !g->get_size(c_->plugin_, &w, &h)) return false;
    out = ViewRect{0, 0, side(w), side(h)};
    return true;
}

// The plug-in's editor belongs to the view that holds it; the others wait for their turn, as
// attached does, and have no size meanwhile. A view that is not attached may speak for the plug-in
// while no other view holds the editor, at its own content scale. Caller holds the lock.
const clap_plugin_gui* Component::View::gui_to_act_on() {
    const clap_plugin_gui* g = gui();
    if (g == nullptr || (c_->view_ != nullptr && c_->view_ != this)) return nullptr;
    if (!attached_ && scale_ && !g->set_scale(c_->plugin_, *scale_)) scale_.reset();
    return g;
}

tresult Component::View::getSize(ViewRect* size) {
    return c_->guarded("view.getSize", kResultFalse, [&]() -> tresult {
        MainCall call(*c_);
        return size != nullptr && gui_to_act_on() != nullptr && size_now(*size) ? kResultOk : kResultFalse;
    });
}

tresult Component::View::checkSizeConstraint(ViewRect* rect) {
    return c_->guarded("view.checkSizeConstraint", kResultFalse, [&]() -> tresult {
        MainCall call(*c_);
        const clap_plugin_gui* g = gui_to_act_on();
        std::uint32_t w = 0, h = 0;
        if (g == nullptr || !rect_size(rect, w, h) || !g->adjust_size(c_->plugin_, &w, &h)) return kResultFalse;
        rect->right = rect->left + side(w);
        rect->bottom = rect->top + side(h);
        return kResultTrue;
    });
}

tresult Component::View::onSize(ViewRect* size) {
    return c_->guarded("view.onSize", kResultFalse, [&]() -> tresult {
        MainCall call(*c_, CallKind::SizeChange);
        const clap_plugin_gui* g = gui_to_act_on();
        std::uint32_t w = 0, h = 0;
        if (g == nullptr || !rect_size(size, w, h)) return kResultFalse;
        ++sizes_given_;
        // The host's latest size decides what the plug-in asks for.
        if (pending_resize_) {
            unsent_ = pending_resize_;
            set_pending(std::nullopt);
        }
        const bool taken = g->set_size(c_->plugin_, w, h);
        ask_again_unsent(w, h);
        return taken ? kResultOk : kResultFalse;
    });
}

// The plug-in does not ask again for a size it counts as asked, which is right when the host
// answered it with another size, not when the host never got it: that size is asked for again
// while the plug-in still shows it and the host's size differs.
void Component::View::ask_again_unsent(std::uint32_t width, std::uint32_t height) {
    const std::optional<ViewRect> unsent = std::exchange(unsent_, std::nullopt);
    ViewRect shown{};
    if (!unsent || !size_now(shown)) return;
    if (shown.right != unsent->right || shown.bottom != unsent->bottom) return;
    if (shown.right == side(width) && shown.bottom == side(height)) return;
    (void)request_resize(static_cast<std::uint32_t>(shown.right), static_cast<std::uint32_t>(shown.bottom));
}

bool Component::View::request_resize(std::uint32_t width, std::uint32_t height) {
    if (frame_ == nullptr || !attached_) return false;
    set_pending(ViewRect{0, 0, side(width), side(height)});
    unsent_.reset();
    resize_waits_for_tick_ = c_->size_changes_ > 0 || c_->state_loads_ > 0;
    return true;
}

void Component::View::set_pending(std::optional<ViewRect> size) noexcept {
    pending_resize_ = size;
    c_->size_waits_on_.store(size ? attach_thread_ : std::thread::id{});
}

// A size asked for inside onSize or a state load waits for a tick where a run loop gives one on the
// attaching thread: a host may call getSize and the like from its own size handling, and drop a
// resizeView that comes then. Where another thread ticks, the attaching thread's next call of any
// kind takes it. One that arises on another thread waits for the attaching thread's next sending point.
void Component::View::take_resize(Outbox& out, bool tick) noexcept {
    const std::thread::id ticks_on = c_->tick_thread_;
    const bool ticks_here = ticks_on == std::thread::id{} || ticks_on == attach_thread_;
    if (resize_waits_for_tick_ && !tick && ticks_here && c_->driven_by_run_loop()) return;
    if (std::this_thread::get_id() != attach_thread_) return;
    if (pending_resize_ && attached_ && frame_ != nullptr) {
        out.view = Counted<View>(this);
        out.size = *pending_resize_;
    }
    set_pending(std::nullopt);
}

// Only the thread that attached the view calls its frame, and hosts replace frames on that thread:
// no frame is replaced while a call on it is under way, so nothing waits for one.
void Component::View::send_resize(ViewRect r) {
    IPlugFrame* frame = nullptr;
    std::uint32_t given = 0;
    {
        // The host may have removed the view from inside an earlier call of the same outbox.
        std::lock_guard<std::recursive_mutex> lock(c_->main_);
        given = sizes_given_;
        if (attached_ && std::this_thread::get_id() == attach_thread_) frame = frame_;
    }
    if (frame == nullptr || frame->resizeView(this, &r) == kResultOk) return;
    // Refused with no size of the host's in answer: the host never took it.
    std::lock_guard<std::recursive_mutex> lock(c_->main_);
    if (attached_ && sizes_given_ == given && !pending_resize_) unsent_ = r;
}

// The frame is never called again once replaced or removed; the call does not wait for anything.
tresult Component::View::setFrame(IPlugFrame* frame) {
    {
        std::lock_guard<std::recursive_mutex> lock(c_->main_);
        frame_ = frame;
    }
    c_->offer_view_size();
    return kResultOk;
}

tresult Component::View::setContentScaleFactor(float factor) {
    return c_->guarded("view.setContentScaleFactor", kResultFalse, [&]() -> tresult {
        MainCall call(*c_);
        const clap_plugin_gui* g = gui();
        if (g == nullptr) return kResultFalse;
        // Another view holds the editor: this one keeps its factor for when it attaches.
        if (c_->view_ != nullptr && c_->view_ != this) {
            if (!std::isfinite(factor) || !(factor > 0.0f)) return kResultFalse;
            scale_ = factor;
            return kResultOk;
        }
        // The plug-in judges the factor: a refused one changes nothing.
        if (!g->set_scale(c_->plugin_, factor)) return kResultFalse;
        scale_ = factor;
        set_pending(std::nullopt);  // the size below supersedes it
        unsent_.reset();
        ViewRect r{};
        if (attached_ && frame_ != nullptr && size_now(r)) set_pending(r);
        resize_waits_for_tick_ = false;
        return kResultOk;
    });
}

tresult Component::View::Ticker::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::IID.matches(iid) || linux_ui::ITimerHandler::IID.matches(iid)) {
        *obj = static_cast<linux_ui::ITimerHandler*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

void Component::View::Ticker::onTimer() { view->c_->idle_from_run_loop(); }

tresult Component::View::Watcher::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::IID.matches(iid) || linux_ui::IEventHandler::IID.matches(iid)) {
        *obj = static_cast<linux_ui::IEventHandler*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

void Component::View::Watcher::onFDIsSet(linux_ui::FileDescriptor fd) {
    Component& c = *view->c_;
    if (c.inside_process()) return;  // as a tick from inside process
    c.guarded("view.onFDIsSet", 0, [&] {
        MainCall call(c, CallKind::Tick);
        const clap_plugin* p = c.plugin_;
        const auto* fds =
            p != nullptr && p->get_extension != nullptr
                ? static_cast<const clap_plugin_posix_fd_support*>(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT))
                : nullptr;
        if (fds != nullptr && fds->on_fd != nullptr) fds->on_fd(p, fd, CLAP_POSIX_FD_READ);
        return 0;
    });
}

void Component::offer_view_size() noexcept {
    if (size_waits_on_.load() != std::this_thread::get_id() || inside_process()) return;
    guarded("view size", 0, [&] {
        MainCall call(*this);
        return 0;
    });
}

bool Component::driven_by_run_loop() const noexcept {
    return run_loop_ || (view_ != nullptr && view_->run_loop() != nullptr);
}

// ---- the plug-in's descriptors ---------------------------------------------------------------

bool Component::view_request_resize(std::uint32_t width, std::uint32_t height) {
    MainCall call(*this);
    return view_ != nullptr && view_->request_resize(width, height);
}

bool Component::fd_register(int fd) {
    MainCall call(*this);
    if (fd < 0) return false;
    if (std::find(watched_fds_.begin(), watched_fds_.end(), fd) == watched_fds_.end()) watched_fds_.push_back(fd);
    if (view_ != nullptr) view_->watch_fds();
    return true;
}

bool Component::fd_unregister(int fd) {
    MainCall call(*this);
    const auto it = std::find(watched_fds_.begin(), watched_fds_.end(), fd);
    if (it == watched_fds_.end()) return false;
    watched_fds_.erase(it);
    if (view_ != nullptr) view_->watch_fds();
    return true;
}

}  // namespace vst3_face
