#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/watchdog.h"
#include "testkit-plugin/vst3_host.h"

// The hostile behaviours of the test kit's VST3 host: hosts that act on their plug-in from inside
// the calls it makes them, that hold a lock of their own around what they call it with, or that
// take one in everything it calls. The host objects they use are in vst3_host.h.
namespace vst3_host {

// A host that keeps loading state and hearing its plug-ins under one lock, as some hosts do:
// `load_preset` holds `lock` (not recursive) around setState and setComponentState, and
// performEdit and restartComponent take it again. A call sent from inside the load therefore waits
// for its own thread for good; run such tests in a child (child.h). On a values-changed notice the
// host reads back the values of `watched` through `controller`. Calls may come from any thread.
//
// It records every call its component handler and its `frame` get, with the calling thread and
// whether the plug-in's face held its own lock meanwhile: given `component`, a probe thread asks it
// for its state (which takes that lock) and waits up to PROBE_WAIT (a watchdog: a probe that is
// merely slow to be scheduled must not count as a lock held); a probe that has not finished by
// then is joined later, once the face has let go.
class LockingHost final : public IComponentHandler {
public:
    static constexpr auto PROBE_WAIT = base::testing::WATCHDOG;  // a face that holds its lock holds it far longer
    LockingHost() = default;
    ~LockingHost();
    LockingHost(const LockingHost&) = delete;
    LockingHost& operator=(const LockingHost&) = delete;

    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

    tresult load_preset(Plug& plug, const std::vector<std::uint8_t>& bytes);
    // The next performEdit first has another thread take `lock` and load `bytes` into `component`
    // while it holds it, as a host whose other thread loads a preset; then the edit takes the lock.
    void load_on_next_edit(std::vector<std::uint8_t> bytes);

    struct Call {
        char kind = 0;  // 'b'eginEdit, 'p'erformEdit, 'e'ndEdit, 'r'estartComponent, 'z' resizeView
        ParamID id = 0;
        ParamValue value = 0.0;
        int32 flags = 0;  // of a restart
        ViewRect rect{};  // of a resize
        std::thread::id thread;
        bool face_locked = false;
        std::vector<ParamValue> values;  // of `watched`, read inside a values-changed notice
    };
    using Notice = Call;
    std::vector<Call> calls();    // a copy, once every probe has finished
    std::vector<Call> notices();  // the restartComponent calls of calls()

    // The frame of a view: records each resizeView under `lock` and offers `loop` when given one.
    struct Frame final : IPlugFrame {
        explicit Frame(LockingHost& host) : host(host) {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        tresult resizeView(IPlugView* view, ViewRect* rect) override;
        LockingHost& host;
        RunLoop* loop = nullptr;
    };
    Frame frame{*this};

    std::mutex lock;
    IComponent* component = nullptr;  // probed, and loaded into by load_on_next_edit
    IEditController* controller = nullptr;
    std::vector<ParamID> watched;
    std::atomic<int> waiting{0};  // calls waiting for the lock right now
    std::atomic<int> loads{0};    // loads made by load_on_next_edit

private:
    Call begin(char kind);  // a record of the calling thread and the probe's answer
    void record(Call call);
    void join_probes();

    std::mutex record_;
    std::vector<Call> calls_;
    std::vector<std::thread> probes_;  // still waiting for the face's lock
    std::vector<std::uint8_t> to_load_;
};

// A host that turns on its plug-in from inside its own calls: the first handler or frame call of the
// kind `at` runs `act` (which may terminate, reload or release the instance, load a state or remove
// the view), on the calling thread or, with `act_elsewhere`, on another thread the call waits for.
// It records every call in order, each marked when it came after an act that set `ended`, and
// counts the references the plug-in holds to its handler.
class HostileHost final : public IComponentHandler {
public:
    HostileHost() = default;
    HostileHost(const HostileHost&) = delete;
    HostileHost& operator=(const HostileHost&) = delete;

    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return static_cast<uint32>(++refs); }
    uint32 release() override { return static_cast<uint32>(--refs); }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

    struct Call {
        char kind = 0;  // 'b'eginEdit, 'p'erformEdit, 'e'ndEdit, 'r'estartComponent, 'z' resizeView
        ParamID id = 0;
        int32 flags = 0;         // of a restart
        bool after_end = false;  // came after an act that ended the instance
    };
    // A frame the host may replace (`replaced`, set by the host once its setFrame has returned): a
    // call that comes after the replace is counted.
    struct Frame final : IPlugFrame {
        explicit Frame(HostileHost& host) : host(host) {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        tresult resizeView(IPlugView* view, ViewRect* rect) override;
        HostileHost& host;
        RunLoop* loop = nullptr;  // offered when given
        std::atomic<bool> replaced{false};
        std::atomic<int> late_calls{0};
        std::function<void()> during;  // runs inside each resizeView, after its record
    };

    char at = 0;
    std::function<void()> act;
    bool act_elsewhere = false;
    std::atomic<bool> ended{false};
    std::vector<Call> calls;  // written by the calling thread; read after the calls
    std::atomic<int> refs{0};
    Frame frame{*this};

private:
    tresult on(Call call);
};

// A host that takes a lock of its own in every call a plug-in makes into it: its component handler,
// plug frame, run loop and context, with their queryInterface, addRef and release. Its worker thread
// holds that lock around getState: while `component` is set, each call into an object whose
// `takes_lock` is set first has a worker take the lock and ask `component` for its state, then takes
// the lock itself, so a plug-in that calls with a lock of its own held waits for itself (run such
// tests in a child, child.h). Every call is recorded with its thread, whether `face_locked` said
// the plug-in held its lock, and, for what the plug-in sends (the handler's edits and notices, the
// frame's resizeView), whether another thread was inside one meanwhile; `during`, when set, runs
// inside each of those, after the record.
class LockedHost {
public:
    struct Call {
        std::string what;  // "handler.beginEdit", "loop.registerTimer", "frame.addRef", ...
        ParamID id = 0;
        std::thread::id thread;
        bool face_locked = false;
        bool overlapped = false;  // another thread was inside a call the plug-in sends
    };
    struct Part {
        LockedHost& host;
        const char* name;
        bool takes_lock = false;
        // Records the call and takes the lock; `sent_to` marks the calls a plug-in sends: the
        // handler's edits and notices and the frame's resizeView.
        tresult enter(const char* what, ParamID id = 0, bool sent_to = false);
    };

    class Handler final : public IComponentHandler {
    public:
        explicit Handler(LockedHost& host) : part{host, "handler"} {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override;
        uint32 release() override;
        tresult beginEdit(ParamID id) override;
        tresult performEdit(ParamID id, ParamValue value) override;
        tresult endEdit(ParamID id) override;
        tresult restartComponent(int32 flags) override;
        Part part;
    };
    class Loop final : public linux_ui::IRunLoop {
    public:
        explicit Loop(LockedHost& host) : part{host, "loop"} {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override;
        uint32 release() override;
        tresult registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor fd) override;
        tresult unregisterEventHandler(linux_ui::IEventHandler* handler) override;
        tresult registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval ms) override;
        tresult unregisterTimer(linux_ui::ITimerHandler* handler) override;
        void fire();  // calls every registered timer once, on the calling thread
        std::size_t timers();
        std::size_t watches();
        Part part;

    private:
        std::mutex mutex_;
        std::vector<linux_ui::ITimerHandler*> timers_;
        std::vector<linux_ui::IEventHandler*> watches_;
    };
    class Frame final : public IPlugFrame {
    public:
        explicit Frame(LockedHost& host) : part{host, "frame"} {}
        tresult queryInterface(const char* iid, void** obj) override;  // offers the host's loop
        uint32 addRef() override;
        uint32 release() override;
        tresult resizeView(IPlugView* view, ViewRect* rect) override;
        Part part;
    };
    class Context final : public IHostApplication {
    public:
        explicit Context(LockedHost& host) : part{host, "context"} {}
        tresult queryInterface(const char* iid, void** obj) override;  // offers the host's loop
        uint32 addRef() override;
        uint32 release() override;
        tresult getName(String128 name) override;
        tresult createInstance(TUID, TUID, void** obj) override;
        Part part;
    };
    // A state stream over bytes in memory, as a host hands one to getState and setState.
    class Stream final : public IBStream {
    public:
        explicit Stream(LockedHost& host) : part{host, "stream"} {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override;
        uint32 release() override;
        tresult read(void* buffer, int32 n, int32* got) override;
        tresult write(void* buffer, int32 n, int32* written) override;
        tresult seek(int64 pos, int32 mode, int64* result) override;
        tresult tell(int64* pos) override;
        void rewind() { bytes = MemoryStream(bytes.bytes()); }
        Part part;
        MemoryStream bytes;
    };

    LockedHost() = default;
    LockedHost(const LockedHost&) = delete;
    LockedHost& operator=(const LockedHost&) = delete;

    std::vector<Call> calls();  // a copy
    void takes_lock(bool on);   // for every part

    std::mutex lock;
    std::atomic<IComponent*> component{nullptr};
    std::function<bool()> face_locked;
    std::function<void(const Call&)> during;
    Handler handler{*this};
    Loop loop{*this};
    Frame frame{*this};
    Context context{*this};
    Stream stream{*this};

private:
    std::mutex record_;
    std::vector<Call> calls_;
    std::atomic<int> inside_{0};
};

}  // namespace vst3_host
