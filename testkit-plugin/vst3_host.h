#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/testing/watchdog.h"
#include "platform/vst3/abi.h"

// A small VST3 host for tests: the host-side objects a VST3 host hands a plug-in (host
// application, run loop, plug frame, streams, event lists, parameter changes, component handler) and `Plug`,
// which drives one instance through the calls a host makes: create, initialise, set up, activate,
// process, state, parameters. The host objects live on the stack or in a Plug; their reference
// counts are not used to free them. Event lists and parameter changes have fixed capacity and
// never allocate, so processing through them is allocation-free on the host side.
namespace vst3_host {

using namespace vst3_face;

class MemoryStream final : public IBStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, int32 max_chunk = 0)
        : bytes_(std::move(bytes)), max_chunk_(max_chunk) {}
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void* buffer, int32 n, int32* got) override;
    tresult write(void* buffer, int32 n, int32* written) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    int32 max_chunk_;
};

class RunLoop final : public linux_ui::IRunLoop {
public:
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return static_cast<uint32>(++refs); }  // counted, never freed by a release
    uint32 release() override { return static_cast<uint32>(--refs); }
    tresult registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor fd) override;
    tresult unregisterEventHandler(linux_ui::IEventHandler* handler) override;
    tresult registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval ms) override;
    tresult unregisterTimer(linux_ui::ITimerHandler* handler) override;
    void fire();  // calls every registered timer once, on the calling thread
    // Runs the loop on the calling thread for `ms` milliseconds: waits on the watched descriptors,
    // calls onFDIsSet for each one poll reports ready (readable or failed) and each timer when due;
    // a timer whose period is no longer than `ms` fires at least once, however busy the machine.
    // Timers keep their schedule from one call to the next, so a loop run in short slices whose
    // descriptors keep it busy still fires them. Answers the number of onFDIsSet calls.
    int run(int ms);
    struct Entry {
        linux_ui::ITimerHandler* handler;
        linux_ui::TimerInterval ms;
    };
    struct Watch {
        linux_ui::IEventHandler* handler;
        linux_ui::FileDescriptor fd;
    };
    std::vector<Entry> timers;
    std::vector<Watch> watches;
    int fd_registrations = 0;
    // Whether the loop holds a reference to each handler while it is registered; some hosts do not.
    bool counts_references = true;
    std::atomic<int> refs{0};  // references others hold to the loop

private:
    std::map<linux_ui::ITimerHandler*, std::chrono::steady_clock::time_point> due_;  // next call of each timer
};

// The host's frame around a plug-in view; it offers the host's run loop, as hosts on Linux do, and
// answers a resize request by resizing the view.
class PlugFrame final : public IPlugFrame {
public:
    explicit PlugFrame(RunLoop& loop) : loop(loop) {}
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* rect) override;
    RunLoop& loop;
    std::vector<ViewRect> resizes;
};

// A frame whose host lays out the plug-in's window itself, as toolkit hosts do: a size the user
// drags the host's window to is allocated to it, passed to onSize from inside that allocation, where
// a resizeView coming back is dropped by the host's guard against re-entrance, and then given to
// the embedded window as well. A resizeView outside an allocation starts one of the size asked for.
// The windows are sized by the hooks, which the test supplies.
class AllocatingFrame final : public IPlugFrame {
public:
    explicit AllocatingFrame(RunLoop& loop) : loop(loop) {}
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* rect) override;
    void allocate(IPlugView* view, int32 width, int32 height);  // the user sizes the host's window

    RunLoop& loop;
    std::function<void(int32 width, int32 height)> size_host;      // the host's window
    std::function<void(int32 width, int32 height)> size_embedded;  // the plug-in's window in it
    std::vector<ViewRect> dropped;                                 // asked for from inside an allocation
    std::vector<ViewRect> taken;                                   // asked for outside one, and allocated

private:
    bool allocating_ = false;
};

class HostApplication final : public IHostApplication {
public:
    explicit HostApplication(RunLoop* run_loop = nullptr) : run_loop_(run_loop) {}
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getName(String128 name) override;
    tresult createInstance(TUID, TUID, void** obj) override;

private:
    RunLoop* run_loop_;
};

class EventList final : public IEventList {
public:
    static constexpr int32 CAPACITY = 512;
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return count_; }
    tresult getEvent(int32 index, Event& e) override;
    tresult addEvent(Event& e) override;
    void clear() noexcept { count_ = 0; }
    void note_on(int32 offset, int16 channel, int16 pitch, float velocity, int32 note_id = -1);
    void note_off(int32 offset, int16 channel, int16 pitch, float velocity = 0.0f);

private:
    std::array<Event, CAPACITY> events_{};
    int32 count_ = 0;
};

class ParamValueQueue final : public IParamValueQueue {
public:
    static constexpr int32 CAPACITY = 64;
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return count_; }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override;
    tresult addPoint(int32 offset, ParamValue value, int32& index) override;
    void reset(ParamID id) noexcept {
        id_ = id;
        count_ = 0;
    }

private:
    ParamID id_ = 0;
    std::array<std::pair<int32, ParamValue>, CAPACITY> points_{};
    int32 count_ = 0;
};

class ParameterChanges final : public IParameterChanges {
public:
    static constexpr int32 CAPACITY = 64;
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return count_; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
    void clear() noexcept { count_ = 0; }
    void add(ParamID id, int32 offset, ParamValue normalized);  // finds or opens the queue

private:
    std::array<ParamValueQueue, CAPACITY> queues_{};
    int32 count_ = 0;
};

// Parameter changes made up on the fly, for blocks denser than the fixed lists hold: for each id,
// `points` points spread evenly over `frames` frames (all on frame 0 when `frames` is 0), the
// values given by `value_of`.
class GeneratedChanges final : public IParameterChanges {
public:
    GeneratedChanges(std::vector<ParamID> ids, int32 points, int32 frames);
    static ParamValue value_of(ParamID id, int32 point) noexcept {
        return static_cast<double>((point * 37 + static_cast<int32>(id % 101)) % 1000) / 999.0;
    }
    int32 frame_of(int32 point) const noexcept {
        return frames_ == 0 ? 0 : static_cast<int32>(static_cast<int64>(point) * frames_ / points_);
    }
    int64 total() const noexcept { return static_cast<int64>(queues_.size()) * points_; }

    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    class Queue final : public IParamValueQueue {
    public:
        Queue(const GeneratedChanges* owner, ParamID id) : owner_(owner), id_(id) {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        ParamID getParameterId() override { return id_; }
        int32 getPointCount() override { return owner_->points_; }
        tresult getPoint(int32 index, int32& offset, ParamValue& value) override;
        tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    private:
        const GeneratedChanges* owner_;
        ParamID id_;
    };
    std::vector<Queue> queues_;
    int32 points_;
    int32 frames_;
};

class ComponentHandler final : public IComponentHandler {
public:
    tresult queryInterface(const char* iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    struct Call {
        char kind;  // 'b'egin, 'p'erform, 'e'nd, 'r'estart
        ParamID id;
        double value;
    };
    std::vector<Call> calls;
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
    struct Frame final : IPlugFrame {
        explicit Frame(HostileHost& host) : host(host) {}
        tresult queryInterface(const char* iid, void** obj) override;
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        tresult resizeView(IPlugView* view, ViewRect* rect) override;
        HostileHost& host;
        RunLoop* loop = nullptr;  // offered when given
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

// The three exports of a VST3 module.
struct ModuleExports {
    IPluginFactory* (*get_plugin_factory)();
    bool (*module_entry)(void*);
    bool (*module_exit)();
};

// A module opened with dlopen; its exports are looked up by name.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);  // throws with dlerror's text
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    const ModuleExports& exports() const noexcept { return exports_; }
    void* symbol(const char* name) const noexcept;

private:
    void* handle_;
    ModuleExports exports_{};
};

// One instance made by a factory, driven as a host would. Interfaces are queried once at
// creation; every call returns the plug-in's result code. Audio: one stereo output bus.
class Plug {
public:
    Plug(IPluginFactory* factory, const Iid& cid, FUnknown* context);
    ~Plug();
    Plug(const Plug&) = delete;
    Plug& operator=(const Plug&) = delete;

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* midi = nullptr;
    IUnitInfo* units = nullptr;

    tresult setup(double rate, int32 max_block);
    tresult activate(bool on);
    tresult process(int32 frames);  // uses the members below and clears them afterwards
    std::vector<std::uint8_t> state();
    tresult load(const std::vector<std::uint8_t>& bytes);
    // Lets go of every reference the host holds, with no other call, as a host dropping the
    // instance; the Plug is then empty and its end calls nothing.
    void drop();

    EventList events;
    ParameterChanges changes;
    IParameterChanges* other_changes = nullptr;  // given to process instead of `changes` when set
    ProcessContext context{};
    bool pass_context = true;
    std::array<std::vector<float>, 2> out;

private:
    int32 max_block_ = 0;
    float* channels_[2] = {nullptr, nullptr};
    AudioBusBuffers bus_{};
};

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

// Audio buses as a host that miscounts them hands them over: `buses` buses of `channels` channel
// pointers each, whose bus array and channel arrays each end where a page nothing may read begins,
// so a plug-in that reads one bus or one channel pointer more than it was given faults. The counts
// the host claims are the test's to set (numChannels here, numOutputs in its ProcessData), and so
// are null pointers. Each channel's samples start out as UNTOUCHED.
class GuardedBuses {
public:
    static constexpr float UNTOUCHED = 7.0f;
    GuardedBuses(std::size_t buses, std::size_t channels, int32 frames);
    ~GuardedBuses();
    GuardedBuses(const GuardedBuses&) = delete;
    GuardedBuses& operator=(const GuardedBuses&) = delete;

    AudioBusBuffers* buses() const noexcept { return buses_; }  // with none, where nothing may be read
    const std::vector<float>& samples(std::size_t bus, std::size_t channel) const {
        return samples_.at(bus * channels_ + channel);
    }

private:
    void* guarded_tail(std::size_t bytes);  // `bytes` that end where an unreadable page begins

    std::vector<std::pair<void*, std::size_t>> maps_;
    std::vector<std::vector<float>> samples_;
    std::size_t channels_;
    AudioBusBuffers* buses_ = nullptr;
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
