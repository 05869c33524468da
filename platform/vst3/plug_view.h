#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"
#include "platform/vst3/component.h"

// The editor as a VST3 plug view: an X11 child of the host's window through the plug-in's CLAP
// gui, sized by the plug-in's zoom steps, with the host's run loop watching the display connection
// and ticking the editor. Every call holds the instance's main-thread lock, and none calls the
// host with it held: the frame is read and written under it and called after it is let go.
//
// The plug-in has one editor, so an instance has at most one attached view: a host that makes a
// second view attaches it only after the first is removed; until then that view changes nothing of
// the editor (it keeps its content scale for its turn and has no size). A size the plug-in asks
// for is pending until a sending point hands it to the frame, as the table in component.h says.
// The view keeps its component alive.
namespace vst3_face {

constexpr std::uint32_t EDITOR_TIMER_MS = 16;

struct ForwardedKey;

class Component::View final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit View(Component& owner);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- FUnknown
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return ++refs_; }
    uint32 release() override;

    // ---- IPlugView
    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float) override;
    // The keys a host passes on (hosts that keep the keyboard focus on their own window do).
    tresult onKeyDown(char16 key, int16 key_code, int16 modifiers) override;
    tresult onKeyUp(char16 key, int16 key_code, int16 modifiers) override;
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* size) override;
    tresult onFocus(TBool) override;
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport
    tresult setContentScaleFactor(float factor) override;

    // The plug-in asked the host to watch `fd` or to stop; the component tells its view. The run
    // loop hears it at the end of the outermost call. Caller holds the main-thread lock.
    void watch_fds();
    // Unregisters from the host's run loop (at the end of the outermost call) and closes the
    // plug-in's editor; the component calls it when it ends before the view is removed. Caller holds
    // the main-thread lock.
    void detach() noexcept;
    // The run loop refused the view's timer: it does not drive the view. Caller holds the lock.
    void timer_refused(const LoopCall& call) noexcept;
    // The plug-in asks for a size in physical pixels; it is pending for the host's frame, which
    // decides once it gets it. Caller holds the main-thread lock.
    bool request_resize(std::uint32_t width, std::uint32_t height);
    // Moves a pending size into `out`; caller holds the main-thread lock.
    void take_resize(Outbox& out, bool tick) noexcept;
    // Asks the frame for a size taken from the outbox: UI thread, holding no lock of ours.
    void send_resize(ViewRect r);
    linux_ui::IRunLoop* run_loop() const noexcept { return loop_; }

private:
    struct Ticker final : linux_ui::ITimerHandler {
        View* view = nullptr;
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return view->addRef(); }
        uint32 release() override { return view->release(); }
        void onTimer() override;
    };
    struct Watcher final : linux_ui::IEventHandler {
        View* view = nullptr;
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return view->addRef(); }
        uint32 release() override { return view->release(); }
        void onFDIsSet(linux_ui::FileDescriptor fd) override;
    };

    const clap_abi::clap_plugin_gui* gui() const noexcept;
    tresult forward_key(const ForwardedKey& key);
    const clap_abi::clap_plugin_gui* gui_to_act_on();               // none while another view holds the editor
    void queue(LoopCall call) { c_->loop_calls_.push_back(call); }  // caller holds the lock
    bool size_now(ViewRect& out) const;                             // the plug-in's current size; caller holds the lock
    void set_pending(std::optional<ViewRect> size) noexcept;        // caller holds the lock
    void ask_again_unsent(std::uint32_t width, std::uint32_t height);  // inside onSize, holding the lock

    std::atomic<uint32> refs_{1};
    const Counted<Component> c_;
    // Not counted: the host keeps its frame alive until it sets another. Under the lock.
    IPlugFrame* frame_ = nullptr;
    std::thread::id attach_thread_;         // the only one that calls the frame
    Counted<linux_ui::IRunLoop> own_loop_;  // the frame's run loop, when it offers one
    linux_ui::IRunLoop* loop_ = nullptr;    // that, or the host context's, while attached
    Ticker ticker_;
    Watcher watcher_;
    bool watching_ = false;
    bool attached_ = false;                   // this view opened the plug-in's editor
    std::atomic<std::uint32_t> detaches_{0};  // registrations of an earlier attachment are not made
    std::optional<ViewRect> pending_resize_;  // asked for by the plug-in, not yet sent to the frame
    bool resize_waits_for_tick_ = false;      // asked for inside onSize or a state load
    // A size the plug-in asked for that the host never got: dropped for a newer size of the host's, or
    // refused with no size in answer. The plug-in counts it as asked all the same.
    std::optional<ViewRect> unsent_;
    std::uint32_t sizes_given_ = 0;  // onSize calls, which tell an answered request from a refused one
    std::optional<double> scale_;    // the host's content scale, when it gave one
};

}  // namespace vst3_face
