#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst3/abi.h"

// A small VST3 host for tests: the host-side objects a VST3 host hands a plug-in (host
// application, run loop, plug frame, streams, event lists, parameter changes, component handler) and `Plug`,
// which drives one instance through the calls a host makes: create, initialise, set up, activate,
// process, state, parameters. The host objects live on the stack or in a Plug; their reference
// counts are not used to free them. Event lists and parameter changes have fixed capacity and
// never allocate, so processing through them is allocation-free on the host side. Hosts with
// hostile habits are in hostile_hosts.h.
namespace vst3_host {

using namespace vst3_face;

// How the host objects answer queryInterface: themselves as `I` or FUnknown, and, for those that
// offer the host's run loop (a frame, a host context), the loop where they offer one.
namespace answers {

template <class I>
inline tresult answer(I* self, const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::IID.matches(iid) || I::IID.matches(iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

template <class I>
inline tresult answer_with_loop(I* self, linux_ui::IRunLoop* loop, const char* iid, void** obj) {
    if (obj != nullptr && loop != nullptr && linux_ui::IRunLoop::IID.matches(iid)) {
        *obj = loop;
        loop->addRef();
        return kResultOk;
    }
    return answer<I>(self, iid, obj);
}

}  // namespace answers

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

// Runs a host's act from inside one of its calls: on the calling thread, or on another thread the
// call waits for.
void run_act(const std::function<void()>& act, bool elsewhere);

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
    // Calls made, or still under way, when no one else held a reference: a host that frees its
    // loop at the last release would have had them on a freed loop.
    std::atomic<int> unheld_calls{0};
    // A host acting from inside a registration: the first registerTimer ('t') or
    // registerEventHandler ('w') runs `act` before it records the registration, on the calling
    // thread or, with `act_elsewhere`, on another thread the call waits for.
    char act_at = 0;
    std::function<void()> act;
    bool act_elsewhere = false;

private:
    void acting(char at);
    void check_held() noexcept;
    std::map<linux_ui::ITimerHandler*, std::chrono::steady_clock::time_point> due_;  // next call of each timer
};

// Two registrations under way at once on two threads of the host: thread A inside
// `instance_loop`'s registerTimer (from `initialize`, which runs on A), the calling thread inside
// `view_loop`'s registerTimer ('t') or registerEventHandler ('w') as `view_at` says (from `attach`).
// `act` runs inside A's registration when `inside_a`, else inside the view's, and A's registration
// ends first. Answers what `initialize` and `attach` answered.
std::pair<tresult, tresult> two_registrations(RunLoop& instance_loop, RunLoop& view_loop, char view_at, bool inside_a,
                                              const std::function<void()>& act,
                                              const std::function<tresult()>& initialize,
                                              const std::function<tresult()>& attach);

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

}  // namespace vst3_host
