#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"
#include "platform/vst3/audio_log.h"
#include "platform/vst3/counted.h"
#include "platform/vst3/edit_ring.h"
#include "platform/vst3/idle_thread.h"
#include "platform/vst3/params.h"
#include "platform/vst3/process_events.h"
#include "platform/vst3/thread_marks.h"

// One VST3 instance over one CLAP plug-in: a single object that is the component, the audio
// processor and the edit controller at once (the factory lists one class), plus the MIDI mapping,
// the units of the MIDI note input and the process context needs. It is also the CLAP host of its
// plug-in (log, params, timer support).
//
// Threads. The host's UI thread makes the lifecycle, parameter, state and bus calls; the audio
// thread makes setProcessing and process. Every call into the plug-in's main-thread side holds
// `main_` (recursive: the plug-in may call back into the host side), so one thread at a time acts
// as its main thread: the UI thread, or the helper thread (IdleThread) which, while the instance is
// active with no editor open and no host run loop drives it, runs its main-thread callbacks and
// CLAP timers every 10 ms and skips a tick when the lock is taken. An open editor is driven only
// from the host's run loop, on the thread that opened it. The audio path never takes the lock and never
// allocates: its event storage is sized in setupProcessing and activation, and a block with more
// events than fit is cut into pieces that do.
//
// Calls into the host: the one rule. No call of any kind goes into the host (component handler,
// plug frame, run loop, host context, the state streams of getState and setState, and their
// queryInterface, addRef and release) while `main_` is held: a host may take a lock of its own in any of them that it also holds while calling us
// from another thread. What a call owes the host waits, under the lock, for the end of the
// outermost MainCall (~MainCall: take_outbox under the lock, then send after it is let go):
// run-loop registrations and the host references it lets go always go there, on the calling
// thread, before it returns; the component handler and the plug frame hear from a sending point.
// A sending point is such an end on the UI thread, the one the host makes its UI calls on: first
// the one that initializes, then the last that attached a view or ticked a timer of the run loop,
// never a thread inside the process of any instance of the module (a tick from there does
// nothing; counted per thread). The frame hears only from the thread that attached the view: a
// size asked for on another waits for that thread's next sending point.
//
//   sending point           edits     restart requests     a load's values notice   a view's size (3)
//   run-loop tick (1)       yes       yes                  yes                      yes
//   other call, run loop    yes       wait for the tick    wait for the tick        yes (2)
//   other call, none        yes       yes                  dropped at the load      yes (2)
//   the view's onSize       yes       as "other call"      as "other call"          waits (2)
//   component setState      nothing goes: a host may serve restartComponent under a lock it holds
//                           around the load (run-loop registrations wait for the next call too)
//   controller setState,    nothing goes, for the same reason (they take no lock of ours)
//   setComponentState
//   inside a send           nothing goes: what arises waits for the next sending point
//   inside any process      nothing goes, whichever instance's process the thread is in
//   (1) a timer of the component or its view, or a descriptor the view watches.
//   (2) a size asked for inside onSize or a state load waits for the run loop's next tick, or
//       without one for the next call that is neither: hosts drop a resizeView that comes back
//       from within their size handling. Where another thread ticks, the attaching thread's next
//       call of any kind but addRef, release and the state loads takes it, calls that take no lock
//       of ours included.
//   (3) only on the thread that attached the view, also when another is the UI thread.
//
// Registrations with a run loop (the component's timer, the view's timer and descriptor watches)
// are undone whatever the host does from inside the registering call, on its own thread or on one
// it waits for: a loop call for an object whose registration is under way is left to the
// registering thread, which makes it once its call returns (a registration of an attachment or a
// life that ended meanwhile is not made at all), and the references its outbox lets go wait for
// every registration it left calls to. What an outbox registers is held until the outbox ends, so the host can still reach it
// until it has been told to forget it.
//
// One send runs at a time per instance, and none from inside a send of any instance on the same
// thread (a host calling us from its handler): the outbox that takes the send is marked under the
// lock, and other sending points take nothing until it ends. Edits are the plug-in's gestures and
// values, from the UI thread and, across the edit ring, from the audio thread, booked so every
// gesture a handler got a begin for gets its end (a handler replaced mid-gesture gets its ends at
// the next sending point; a full ring ends every open one). A send checks before each call that
// its handler is still the instance's: one replaced meanwhile hears at most the call in progress,
// and the send books back what it did not send; references the send may still use are let go at
// its end. The view's frame is read and written under the lock and called without it, only from
// the thread that attached the view, which is where hosts replace it: no call the host makes waits
// for a frame call, and a replaced frame is never called again. Restart requests fold into the one
// pending. Terminate drops everything pending and starts a new generation: an outbox taken before
// sends no more. The component lives until its outbox is sent, even when the host lets go of it
// from inside the send.
namespace vst3_face {

constexpr std::uint32_t MIN_TIMER_PERIOD_MS = 30;  // shorter CLAP timer periods are raised to it
constexpr std::uint32_t EVENT_CAPACITY = 4096;     // CLAP input events per process call
constexpr std::size_t MAX_BUSES = 8;               // audio buses per direction passed to CLAP
constexpr std::size_t MAX_CHANNELS = 64;           // audio channels per direction passed to CLAP

// IComponent and IEditController both have getState and setState with one signature; these shims
// give each face's pair names of their own so the two faces can answer differently.
class ComponentStateShim : public IComponent {
public:
    tresult setState(IBStream* state) final { return component_set_state(state); }
    tresult getState(IBStream* state) final { return component_get_state(state); }
    virtual tresult component_set_state(IBStream* state) = 0;
    virtual tresult component_get_state(IBStream* state) = 0;

protected:
    ~ComponentStateShim() = default;
};

class ControllerStateShim : public IEditController {
public:
    tresult setState(IBStream* state) final { return controller_set_state(state); }
    tresult getState(IBStream* state) final { return controller_get_state(state); }
    virtual tresult controller_set_state(IBStream* state) = 0;
    virtual tresult controller_get_state(IBStream* state) = 0;

protected:
    ~ControllerStateShim() = default;
};

class Component final : public ComponentStateShim,
                        public IAudioProcessor,
                        public ControllerStateShim,
                        public IMidiMapping,
                        public IUnitInfo,
                        public IProcessContextRequirements,
                        public IdleClient {
public:
    // The plug-in is created at initialize from `factory` by `plugin_id`.
    Component(const clap_abi::clap_plugin_factory* factory, std::string plugin_id);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // ---- FUnknown --------------------------------------------------------------------------
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // ---- IPluginBase (shared by the component and controller faces) ------------------------
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // ---- IComponent -------------------------------------------------------------------------
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult component_set_state(IBStream* state) override;  // the CLAP state, byte for byte
    tresult component_get_state(IBStream* state) override;

    // ---- IAudioProcessor ---------------------------------------------------------------------
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override;

    // ---- IProcessContextRequirements ---------------------------------------------------------
    uint32 getProcessContextRequirements() override;

    // ---- IEditController ---------------------------------------------------------------------
    tresult setComponentState(IBStream* state) override;
    tresult controller_set_state(IBStream* state) override;
    tresult controller_get_state(IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

    // ---- IMidiMapping ------------------------------------------------------------------------
    tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber ctrl, ParamID& id) override;

    // ---- IUnitInfo ---------------------------------------------------------------------------
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) override;
    UnitID getSelectedUnit() override;
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;

    // ---- IdleClient --------------------------------------------------------------------------
    void on_helper_tick() noexcept override;

    // For tests and diagnostics.
    const clap_abi::clap_plugin* plugin() const noexcept { return plugin_; }
    bool driven_by_run_loop() const noexcept;  // the context's run loop or the open view's; main thread
    std::uint64_t dropped_events() const noexcept { return dropped_total_.load(); }
    std::vector<std::uint32_t> timer_periods();  // main thread
    bool main_held_here() const noexcept { return main_owner_.load() == std::this_thread::get_id(); }

    // Internal: the CLAP host side and the run-loop timer reach the instance through these.
    struct HostSide;
    struct RunLoopTimer final : public linux_ui::ITimerHandler {
        Component* owner = nullptr;
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override;
        uint32 release() override;
        void onTimer() override;
    };

    class View;  // the editor view (IPlugView) over the plug-in's CLAP gui

private:
    friend class View;
    enum class CallKind {
        Ordinary,
        StateLoad,   // component setState: nothing goes to the host at its end
        SizeChange,  // the view's onSize: a size asked for inside it waits for the next tick
        Tick,        // the host's run loop: everything pending goes
    };
    class MainCall;
    struct Outbox;
    class AudioCall;
    struct Timer {
        clap_abi::clap_id id;
        std::uint32_t period_ms;
        std::chrono::steady_clock::time_point due;
    };
    struct Bus {
        BusInfo info;
        SpeakerArrangement arrangement;
    };
    // A registration with a host's run loop, made once the lock is let go.
    struct LoopCall {
        enum class Kind { AddTimer, RemoveTimer, Watch, Unwatch };
        Kind kind;
        linux_ui::IRunLoop* loop;  // kept alive by whoever queued the call until it is made
        linux_ui::ITimerHandler* timer = nullptr;
        linux_ui::IEventHandler* events = nullptr;
        int fd_or_ms = 0;
        // A registration is made only while its owner's count (of terminates, of detaches) still
        // reads `at`: one the host undid from inside an earlier call of the same outbox is not.
        const std::atomic<std::uint32_t>* epoch = nullptr;
        std::uint32_t at = 0;

        bool registers() const noexcept { return kind == Kind::AddTimer || kind == Kind::Watch; }
        // A registration its owner undid since it was asked for.
        bool stale() const noexcept { return registers() && epoch != nullptr && epoch->load() != at; }
        FUnknown* target() const noexcept {
            return timer != nullptr ? static_cast<FUnknown*>(timer) : static_cast<FUnknown*>(events);
        }
    };
    // The references an outbox lets go, shared by the outbox and every registration under way it
    // left calls to: let go when the last of them ends, once no call that may use them is left.
    using SharedReleases = std::shared_ptr<std::vector<Counted<FUnknown>>>;
    // A registration under way (the host may act from inside it, or wait in it for a thread that
    // does): loop calls for the same object asked for meanwhile, which its thread makes once it
    // returns, and its share of the references the asking outboxes let go.
    struct Registering {
        FUnknown* target;
        std::vector<LoopCall> after;
        std::vector<SharedReleases> releases;
    };
    enum class LoopTurn { Make, Register, Left, Stale };

    template <class R, class Fn>
    R guarded(const char* what, R neutral, Fn&& fn) noexcept;
    void log(std::string_view text, std::string_view detail = {}) const noexcept;
    void write_log_line(std::string_view text, std::string_view detail = {}) const noexcept;
    void idle_from_run_loop() noexcept;

    bool initialized() const noexcept { return plugin_ != nullptr; }
    void bind_host_side() noexcept;  // the CLAP host table and output event lists the plug-in is given
    void read_buses();
    void service_main() noexcept;                 // caller holds main_
    void note_ui_thread() noexcept;               // the caller makes the host's UI calls; caller holds main_
    Outbox take_outbox(CallKind kind) noexcept;   // what an outermost call hands the host; caller holds main_
    bool may_send(CallKind kind) const noexcept;  // caller holds main_
    bool inside_process() const noexcept;         // the calling thread is inside any instance's process
    // A call that takes no lock of its own is a sending point too for a view's size waiting for its
    // thread: the size goes at the end of a call made for it, once the lock is let go.
    void offer_view_size() noexcept;
    void send(Outbox& out) noexcept;        // holding no lock of ours
    void send_edits(Outbox& out) noexcept;  // holding no lock of ours
    void end_send(Outbox& out, std::size_t sent, bool restart_sent) noexcept;
    void settle_unsent(IComponentHandler* old, const std::vector<Edit>& edits, std::size_t sent);
    void call_run_loops(Outbox& out) noexcept;  // holding no lock of ours
    LoopTurn turn_of(LoopCall& call);           // what becomes of a loop call
    std::vector<Registering>::iterator registering_for(FUnknown* target);
    void leave_releases(const std::vector<FUnknown*>& targets, Outbox& out);
    // Each makes its calls, adding the timers a loop refused to `refused`.
    void register_with_loop(LoopCall& call, std::vector<LoopCall>& refused, std::vector<SharedReleases>& releases);
    void make_loop_call(LoopCall& call, std::vector<LoopCall>& refused) noexcept;
    void timer_refused(const LoopCall& call) noexcept;  // caller holds main_
    // A host reference, let go at the end of the outermost call, once no lock is held; a handler's
    // waits for the end of a send under way, which may still call it. Caller holds main_.
    void let_go(Counted<FUnknown> ref);
    void retire(Counted<FUnknown> handler);
    void take_edits(std::vector<Edit>& out) noexcept;
    void resolve_edit(const Edit& edit, std::vector<Edit>& out);
    void end_open_gestures(std::vector<Edit>& out);  // ends every gesture booked open
    void begin_state_load() noexcept;                // caller holds main_
    void end_state_load() noexcept;                  // caller holds main_
    void drop_requests() noexcept;                   // everything pending for the host; caller holds main_
    void flush_main(const clap_abi::clap_input_events* in);
    void deactivate_locked();
    void update_helper();            // caller holds main_
    void reserve_process_storage();  // main thread, inactive
    const std::vector<Bus>& buses(MediaType type, BusDirection dir) const noexcept;

    // CLAP host callbacks (any thread the CLAP rules allow).
    friend struct HostSide;
    bool timer_register(std::uint32_t period_ms, clap_abi::clap_id* id);
    bool timer_unregister(clap_abi::clap_id id);
    void params_rescan(std::uint32_t flags) noexcept;
    bool fd_register(int fd);
    bool fd_unregister(int fd);
    bool view_request_resize(std::uint32_t width, std::uint32_t height);
    static bool push_audio_edit(const clap_abi::clap_output_events* list, const clap_abi::clap_event_header* event);
    static bool push_main_edit(const clap_abi::clap_output_events* list, const clap_abi::clap_event_header* event);
    bool edit_of(const clap_abi::clap_event_header* event, Edit& out) const noexcept;

    std::atomic<uint32> refs_{1};
    // Room in the module's thread marks for the threads inside this instance's calls at once: its
    // audio calls (process, and setProcessing from another thread) and its one send.
    ThreadMarks::Room audio_room_;
    ThreadMarks::Room send_room_;
    const clap_abi::clap_plugin_factory* factory_;
    std::string plugin_id_;
    int init_count_ = 0;

    // Main-thread side (under main_).
    std::recursive_mutex main_;
    std::thread::id ui_thread_;    // the thread of the host's UI calls, as last seen
    std::thread::id tick_thread_;  // the thread of the last tick of a run loop
    // The thread that attached the view while a size it asked for waits to go; none otherwise.
    std::atomic<std::thread::id> size_waits_on_{};
    int main_depth_ = 0;
    std::atomic<std::thread::id> main_owner_{};  // the thread of the outermost MainCall, for tests
    std::vector<LoopCall> loop_calls_;           // for the end of the outermost call
    std::vector<Registering> registering_;       // registrations with a run loop under way
    std::vector<Counted<FUnknown>> releases_;    // host references to let go at that end
    std::vector<Counted<FUnknown>> retired_;     // those the send under way may use, let go at its end
    clap_abi::clap_host host_{};
    std::string host_name_;
    const clap_abi::clap_plugin* plugin_ = nullptr;
    const clap_abi::clap_plugin_params* params_ext_ = nullptr;
    const clap_abi::clap_plugin_state* state_ext_ = nullptr;
    const clap_abi::clap_plugin_latency* latency_ext_ = nullptr;
    const clap_abi::clap_plugin_timer_support* timer_ext_ = nullptr;
    ParamTable params_;
    std::vector<Bus> audio_in_, audio_out_, event_in_, no_buses_;
    std::vector<Timer> timers_;
    clap_abi::clap_id next_timer_id_ = 1;
    Counted<IComponentHandler> handler_;
    std::vector<Edit> main_edits_;
    std::vector<ParamID> open_gestures_;  // booked as the outboxes taken will send them
    struct OwedEnds {
        Counted<IComponentHandler> handler;  // replaced while these gestures were open
        std::vector<ParamID> ids;
    };
    std::vector<OwedEnds> owed_ends_;
    std::atomic<std::uint32_t> handler_serial_{0};  // counts replacements of the handler
    std::array<double, MIDI_PARAM_COUNT> midi_values_{};
    Counted<linux_ui::IRunLoop> run_loop_;  // the host context's
    RunLoopTimer run_loop_timer_;
    std::vector<int> watched_fds_;  // the plug-in's descriptors for the host's run loop
    View* view_ = nullptr;          // the attached editor view
    bool registered_idle_ = false;
    bool trial_activation_ = false;     // setupProcessing asks the plug-in whether it takes the rate
    int state_loads_ = 0;               // component setState calls under way (MainCall)
    int size_changes_ = 0;              // the view's onSize calls under way (MainCall)
    int32 pending_restart_ = 0;         // restart requests for the next sending point that takes them
    bool pending_load_values_ = false;  // a state load's values notice, for the next run-loop tick
    bool sending_ = false;              // an outbox is on its way to the host
    ProcessSetup setup_{kRealtime, kSample32, 1024, 44100.0};
    std::atomic<bool> active_{false};

    // Requests from the plug-in, taken by the main-thread service.
    std::atomic<bool> callback_requested_{false};
    std::atomic<bool> flush_requested_{false};
    std::atomic<int32> restart_flags_{0};  // restart requests not yet sorted into the pending ones
    // Counts terminates. An outbox carries the generation it was taken in and sends nothing once a
    // terminate has begun another, even from a send under way; likewise for the handler's serial.
    std::atomic<std::uint32_t> generation_{0};

    // Audio side.
    std::atomic<std::thread::id> audio_thread_{};  // the thread inside an audio-thread call; none: default
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    bool started_ = false;  // start_processing answered true; audio thread (or the host's stop)
    EventQueue queue_;
    BlockCutter cutter_;
    EditRing audio_edits_;
    mutable AudioLog audio_log_;                   // lines logged on the audio thread, written out by the main thread
    std::atomic<std::uint64_t> dropped_total_{0};  // only grows
    std::uint64_t dropped_logged_ = 0;             // main thread
    std::int64_t steady_time_ = 0;
    std::array<clap_abi::clap_audio_buffer, MAX_BUSES> clap_in_{};
    std::array<clap_abi::clap_audio_buffer, MAX_BUSES> clap_out_{};
    std::array<float*, MAX_CHANNELS> in_channels_{};
    std::array<float*, MAX_CHANNELS> out_channels_{};
    // The plug-in's declared buses, laid out over the arrays above while inactive, and a zeroed
    // stand-in for each of their channels, for whatever of them a host leaves out.
    std::uint32_t in_buses_ = 0, out_buses_ = 0;
    std::vector<float> in_stand_ins_, out_stand_ins_;
    std::size_t stand_in_frames_ = 0;
    clap_abi::clap_event_transport transport_{};
    clap_abi::clap_output_events out_audio_{};
    clap_abi::clap_output_events out_main_{};
};

}  // namespace vst3_face
