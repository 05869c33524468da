/*
 * Implements the test kit's VST3 host objects. There is an in-memory state stream, and a run loop
 * that serves timers and descriptors and can act from inside a registration. There are frames, a
 * host application, event and parameter-change lists, and a recording component handler.
 * LoadedModule opens a module and finds its three entry points. Plug creates one component through
 * a factory, queries its other faces from it and drives setup, activation, processing and state.
 * GuardedBuses builds audio buffers that end against an inaccessible page.
 */
#include "testkit-plugin/vst3_host.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/vst3/text.h"

namespace vst3_host {
namespace {

using answers::answer;
using answers::answer_with_loop;


// Returns nullptr for a null object or a refused query. Plug's destructor and drop release every
// face obtained this way.
template <class I>
I* query(FUnknown* unknown) {
    void* obj = nullptr;
    if (unknown == nullptr || unknown->queryInterface(I::IID.data(), &obj) != kResultOk) return nullptr;
    return static_cast<I*>(obj);
}

}  // namespace

// ---- MemoryStream ------------------------------------------------------------------------------

tresult MemoryStream::queryInterface(const char* iid, void** obj) { return answer<IBStream>(this, iid, obj); }

// A negative count, or a null buffer with bytes wanted, is refused. max_chunk_ caps every read to
// imitate hosts that hand state in pieces. For example, with a cap of 5, read(12) over 20 bytes at
// position 0 gives 5. At position 18 it gives 2. At the end it gives 0 and still returns
// kResultOk.
tresult MemoryStream::read(void* buffer, int32 n, int32* got) {
    if (n < 0 || (buffer == nullptr && n > 0)) return kInvalidArgument;
    std::size_t want = static_cast<std::size_t>(n);
    if (max_chunk_ > 0) want = std::min(want, static_cast<std::size_t>(max_chunk_));
    // seek and write grow the bytes to cover pos_, so this subtraction does not wrap.
    const std::size_t k = std::min(want, bytes_.size() - pos_);
    if (k > 0) std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    if (got != nullptr) *got = static_cast<int32>(k);
    return kResultOk;
}

// Overwrites from pos_ and grows the buffer when the write runs past the end. For example, 5 bytes
// at position 8 of 10 make the stream 13 bytes long.
tresult MemoryStream::write(void* buffer, int32 n, int32* written) {
    if (n < 0 || (buffer == nullptr && n > 0)) return kInvalidArgument;
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    if (pos_ + static_cast<std::size_t>(n) > bytes_.size()) bytes_.resize(pos_ + static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(bytes_.data() + pos_, b, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    if (written != nullptr) *written = n;
    return kResultOk;
}

// Any mode other than set or current is taken as relative to the end. For example, seek(-4) from
// the end of 10 bytes gives 6.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = mode == kIBSeekSet   ? 0
                 : mode == kIBSeekCur ? static_cast<int64>(pos_)
                                      : static_cast<int64>(bytes_.size());
    const int64 to = base + pos;
    // A negative target is refused and the position stays where it was. A target past the end
    // grows the stream with zero bytes.
    if (to < 0) return kInvalidArgument;
    pos_ = static_cast<std::size_t>(to);
    if (pos_ > bytes_.size()) bytes_.resize(pos_);
    if (result != nullptr) *result = to;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(pos_);
    return kResultOk;
}

// ---- RunLoop and HostApplication ---------------------------------------------------------------

tresult RunLoop::queryInterface(const char* iid, void** obj) {
    // Only a successful answer takes a reference. refs is what check_held compares against.
    const tresult r = answer<linux_ui::IRunLoop>(this, iid, obj);
    if (r == kResultOk) addRef();
    return r;
}

void run_act(const std::function<void()>& act, bool elsewhere) {
    // With elsewhere set, the act runs on a new thread that is joined at once. The caller is
    // blocked for the whole act, but the plug-in sees a different thread.
    if (!elsewhere) return act();
    std::thread other(act);
    other.join();
}

// Makes two registrations overlap. Thread a runs initialize, whose timer registration on
// instance_loop signals a_inside and waits. The calling thread then runs attach, whose
// registration of kind view_at on view_loop signals b_inside. act runs inside a's registration
// when inside_a is set, otherwise inside b's. a is let finish only after b's act step. b returns
// only once initialize has returned. Precondition: initialize must register a timer and attach
// must reach view_at, or the latches never open.
std::pair<tresult, tresult> two_registrations(RunLoop& instance_loop, RunLoop& view_loop, char view_at, bool inside_a,
                                              const std::function<void()>& act,
                                              const std::function<tresult()>& initialize,
                                              const std::function<tresult()>& attach) {
    std::latch a_inside(1), b_inside(1), a_may_end(1), a_ended(1);
    instance_loop.act_at = 't';
    instance_loop.act = [&] {
        a_inside.count_down();
        b_inside.wait();
        if (inside_a) act();
        a_may_end.wait();
    };
    view_loop.act_at = view_at;
    view_loop.act = [&] {
        b_inside.count_down();
        if (!inside_a) act();
        a_may_end.count_down();
        a_ended.wait();
    };
    tresult initialized = kResultFalse;
    std::thread a([&] {
        initialized = initialize();
        a_ended.count_down();
    });
    a_inside.wait();
    const tresult attached = attach();
    a.join();
    return {initialized, attached};
}

// act_at is cleared before the act runs. Each arming therefore fires once, and a registration made
// from inside the act does not start it again.
void RunLoop::acting(char at) {
    if (at != act_at || !act) return;
    act_at = 0;
    run_act(act, act_elsewhere);
}

// Counts calls that arrive while nobody holds a reference to the loop.
void RunLoop::check_held() noexcept {
    if (refs.load() <= 0) ++unheld_calls;
}

tresult RunLoop::registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor fd) {
    // The check runs again after acting because the act may release the loop while the
    // registration is under way.
    check_held();
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    acting('w');
    check_held();
    ++fd_registrations;
    if (counts_references) handler->addRef();
    watches.push_back({handler, fd});
    return kResultOk;
}

// Removes every watch of the handler, whatever its descriptor, and releases once per removed
// watch, so the reference count matches the registrations. An unknown handler gets
// kInvalidArgument.
tresult RunLoop::unregisterEventHandler(linux_ui::IEventHandler* handler) {
    check_held();
    const auto gone =
        std::remove_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.handler == handler; });
    if (gone == watches.end()) return kInvalidArgument;
    const auto n = watches.end() - gone;
    watches.erase(gone, watches.end());
    if (counts_references)
        for (auto i = n; i > 0; --i) handler->release();
    return kResultOk;
}

tresult RunLoop::registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval ms) {
    check_held();
    if (handler == nullptr) return kInvalidArgument;
    // The act, when armed for 't', runs inside the timer registration, before the timer is stored.
    acting('t');
    check_held();
    if (counts_references) handler->addRef();
    timers.push_back({handler, ms});
    return kResultOk;
}

// Removes only the first entry for the handler. Dropping its due time makes a later registration
// start a fresh period.
tresult RunLoop::unregisterTimer(linux_ui::ITimerHandler* handler) {
    check_held();
    const auto it = std::find_if(timers.begin(), timers.end(), [&](const Entry& e) { return e.handler == handler; });
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    due_.erase(handler);
    if (counts_references) handler->release();
    return kResultOk;
}

void RunLoop::fire() {
    // Iterates a copy, so a timer that unregisters itself or another one during onTimer does not
    // disturb the loop. Each timer fires once, whether or not it is due.
    const auto copy = timers;
    for (const Entry& e : copy) e.handler->onTimer();
}

// Returns the number of descriptor callbacks only; timer ticks are not counted. A timer's first
// due time is one period after the pass that first sees it. For example, run(100) with a fresh 30
// ms timer fires it at about 30, 60 and 90.
int RunLoop::run(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(ms);
    int calls = 0;
    // The end is checked after the timers are served, so each timer due by then fires at least
    // once however late a busy machine wakes the loop.
    for (auto now = start;; now = Clock::now()) {
        // A handler may unregister itself or another one from its callback: each is looked up again.
        auto next = end;
        for (const Entry& e : std::vector(timers)) {
            // A handler already in due_ from an earlier run keeps its old due time, so it may fire
            // on the first pass.
            auto [it, fresh] = due_.try_emplace(e.handler, now + std::chrono::milliseconds(e.ms));
            if (now >= it->second) {
                it->second = now + std::chrono::milliseconds(e.ms);
                // An earlier callback in this pass may have unregistered this handler, so it fires
                // only if it is still present.
                if (std::any_of(timers.begin(), timers.end(), [&](const Entry& t) { return t.handler == e.handler; }))
                    e.handler->onTimer();
            }
            next = std::min(next, it->second);
        }
        if (now >= end) break;
        std::vector<pollfd> polled;
        for (const Watch& w : watches) polled.push_back(pollfd{w.fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        // The wait lasts until the next timer is due, clamped to between 0 and ms. With no
        // watches, poll only sleeps. A timeout or error goes back to serving timers.
        if (poll(polled.data(), polled.size(), static_cast<int>(std::clamp<std::int64_t>(wait, 0, ms))) <= 0) continue;
        for (const pollfd& p : polled) {
            if (p.revents == 0) continue;
            // Every watch on a ready descriptor is called, still checked against the live list,
            // because a callback may unregister a watch.
            for (const Watch& w : std::vector(watches))
                if (w.fd == p.fd && std::any_of(watches.begin(), watches.end(), [&](const Watch& v) {
                        return v.handler == w.handler && v.fd == w.fd;
                    })) {
                    w.handler->onFDIsSet(w.fd);
                    ++calls;
                }
        }
    }
    return calls;
}

tresult PlugFrame::queryInterface(const char* iid, void** obj) {
    return answer_with_loop<IPlugFrame>(this, &loop, iid, obj);
}

// Records the requested rectangle, passes it to the view's onSize and returns the view's answer.
tresult PlugFrame::resizeView(IPlugView* view, ViewRect* rect) {
    if (view == nullptr || rect == nullptr) return kInvalidArgument;
    resizes.push_back(*rect);
    return view->onSize(rect);
}

tresult AllocatingFrame::queryInterface(const char* iid, void** obj) {
    return answer_with_loop<IPlugFrame>(this, &loop, iid, obj);
}

// While allocate is inside onSize, a resize the view requests from there is recorded in dropped
// and refused. Any other request is recorded in taken and allocated.
tresult AllocatingFrame::resizeView(IPlugView* view, ViewRect* rect) {
    if (view == nullptr || rect == nullptr) return kInvalidArgument;
    if (allocating_) {
        dropped.push_back(*rect);
        return kResultFalse;
    }
    taken.push_back(*rect);
    allocate(view, rect->right - rect->left, rect->bottom - rect->top);
    return kResultOk;
}

// size_host runs before onSize and size_embedded after. The view gets a rectangle at the origin.
// For example, a request of {10, 20, 410, 320} becomes {0, 0, 400, 300}.
void AllocatingFrame::allocate(IPlugView* view, int32 width, int32 height) {
    if (size_host) size_host(width, height);
    allocating_ = true;
    ViewRect r{0, 0, width, height};
    view->onSize(&r);
    allocating_ = false;
    if (size_embedded) size_embedded(width, height);
}

tresult HostApplication::queryInterface(const char* iid, void** obj) {
    return answer_with_loop<IHostApplication>(this, run_loop_, iid, obj);
}

tresult HostApplication::getName(String128 name) {
    // Writes the name as UTF-16 into the caller's 128-unit buffer.
    write_utf16("Face Test Host", name, 128);
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
    // Clears obj so a caller never reads a stale pointer from a refused request.
    if (obj != nullptr) *obj = nullptr;
    return kResultFalse;
}

// ---- EventList ---------------------------------------------------------------------------------

tresult EventList::queryInterface(const char* iid, void** obj) { return answer<IEventList>(this, iid, obj); }

tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
}

// Past CAPACITY the event is refused. note_on and note_off ignore that answer, so such notes are
// dropped silently.
tresult EventList::addEvent(Event& e) {
    if (count_ >= CAPACITY) return kResultFalse;
    events_[static_cast<std::size_t>(count_++)] = e;
    return kResultOk;
}

void EventList::note_on(int32 offset, int16 channel, int16 pitch, float velocity, int32 note_id) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOnEvent;
    // Tuning and length are 0, and the note id is the one given.
    e.noteOn = NoteOnEvent{channel, pitch, 0.0f, velocity, 0, note_id};
    addEvent(e);
}

void EventList::note_off(int32 offset, int16 channel, int16 pitch, float velocity) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOffEvent;
    // The note id is -1, the VST3 value for no id, and tuning is 0.
    e.noteOff = NoteOffEvent{channel, pitch, velocity, -1, 0.0f};
    addEvent(e);
}

// ---- Parameter changes -------------------------------------------------------------------------

tresult ParamValueQueue::queryInterface(const char* iid, void** obj) {
    return answer<IParamValueQueue>(this, iid, obj);
}

tresult ParamValueQueue::getPoint(int32 index, int32& offset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    offset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

// On success, index is set to the new point's position.
tresult ParamValueQueue::addPoint(int32 offset, ParamValue value, int32& index) {
    if (count_ >= CAPACITY) return kResultFalse;
    index = count_;
    points_[static_cast<std::size_t>(count_++)] = {offset, value};
    return kResultOk;
}

tresult ParameterChanges::queryInterface(const char* iid, void** obj) {
    return answer<IParameterChanges>(this, iid, obj);
}

// Builds one queue per id, in the given order. Their points are computed on request from frame_of
// and value_of and are never stored.
GeneratedChanges::GeneratedChanges(std::vector<ParamID> ids, int32 points, int32 frames)
    : points_(points), frames_(frames) {
    queues_.reserve(ids.size());
    for (const ParamID id : ids) queues_.emplace_back(this, id);
}

tresult GeneratedChanges::queryInterface(const char* iid, void** obj) {
    return answer<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* GeneratedChanges::getParameterData(int32 index) {
    return index >= 0 && static_cast<std::size_t>(index) < queues_.size() ? &queues_[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

tresult GeneratedChanges::Queue::queryInterface(const char* iid, void** obj) {
    return answer<IParamValueQueue>(this, iid, obj);
}

tresult GeneratedChanges::Queue::getPoint(int32 index, int32& offset, ParamValue& value) {
    // Every queue answers the same number of points, points_. An index outside 0 to points_ - 1 is
    // refused.
    if (index < 0 || index >= owner_->points_) return kInvalidArgument;
    offset = owner_->frame_of(index);
    value = value_of(id_, index);
    return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < count_ ? &queues_[static_cast<std::size_t>(index)] : nullptr;
}

// An id that already has a queue gets that queue back, so each id appears once. When every slot is
// taken the answer is nullptr. Otherwise the next free slot is reset to the id.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count_; ++i)
        if (queues_[static_cast<std::size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues_[static_cast<std::size_t>(i)];
        }
    if (count_ >= CAPACITY) return nullptr;
    index = count_;
    queues_[static_cast<std::size_t>(count_)].reset(id);
    return &queues_[static_cast<std::size_t>(count_++)];
}

void ParameterChanges::add(ParamID id, int32 offset, ParamValue normalized) {
    int32 index = 0;
    // A point that finds no queue, or a full one, is dropped silently.
    if (IParamValueQueue* q = addParameterData(id, index)) q->addPoint(offset, normalized, index);
}

// ---- ComponentHandler --------------------------------------------------------------------------

tresult ComponentHandler::queryInterface(const char* iid, void** obj) {
    return answer<IComponentHandler>(this, iid, obj);
}
tresult ComponentHandler::beginEdit(ParamID id) {
    calls.push_back({'b', id, 0.0});
    return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
    calls.push_back({'p', id, value});
    return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
    calls.push_back({'e', id, 0.0});
    return kResultOk;
}
// The restart flags are kept in the value field as a double.
tresult ComponentHandler::restartComponent(int32 flags) {
    calls.push_back({'r', 0, static_cast<double>(flags)});
    return kResultOk;
}

// ---- LoadedModule ------------------------------------------------------------------------------

LoadedModule::LoadedModule(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // The thrown message is the loader's own reason.
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    // A symbol the module does not export leaves its pointer null.
    exports_.get_plugin_factory = reinterpret_cast<IPluginFactory* (*)()>(symbol("GetPluginFactory"));
    exports_.module_entry = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
    exports_.module_exit = reinterpret_cast<bool (*)()>(symbol("ModuleExit"));
}

// The handle is closed without calling ModuleExit.
LoadedModule::~LoadedModule() { dlclose(handle_); }

void* LoadedModule::symbol(const char* name) const noexcept { return dlsym(handle_, name); }

// ---- Plug --------------------------------------------------------------------------------------

Plug::Plug(IPluginFactory* factory, const Iid& cid, FUnknown* context) {
    void* obj = nullptr;
    // The instance is asked for directly as an IComponent. A refusal or a null answer throws.
    if (factory->createInstance(cid.data(), IComponent::IID.data(), &obj) != kResultOk || obj == nullptr)
        throw std::runtime_error("createInstance refused");
    component = static_cast<IComponent*>(obj);
    // The component is released here because a constructor that throws never reaches the
    // destructor.
    if (component->initialize(context) != kResultOk) {
        component->release();
        throw std::runtime_error("initialize refused");
    }
    // Every other face is queried from the component itself and stays null when not offered.
    processor = query<IAudioProcessor>(component);
    controller = query<IEditController>(component);
    midi = query<IMidiMapping>(component);
    units = query<IUnitInfo>(component);
}

Plug::~Plug() {
    // After drop, component is null and nothing more is called.
    if (component == nullptr) return;
    // The order is: deactivate, release the queried faces, terminate, then release the component's
    // own reference.
    component->setActive(false);
    for (FUnknown* f : std::initializer_list<FUnknown*>{processor, controller, midi, units})
        if (f != nullptr) f->release();
    component->terminate();
    component->release();
}

tresult Plug::setup(double rate, int32 max_block) {
    // Fields in ProcessSetup order: realtime, 32-bit samples, the maximum block, the rate.
    ProcessSetup s{kRealtime, kSample32, max_block, rate};
    max_block_ = max_block;
    // channels_ points into out, so these vectors must not be resized between setup and process.
    for (auto& ch : out) ch.assign(static_cast<std::size_t>(max_block), 0.0f);
    channels_[0] = out[0].data();
    channels_[1] = out[1].data();
    context.sampleRate = rate;
    return processor->setupProcessing(s);
}

tresult Plug::activate(bool on) {
    if (on) {
        // Processing starts only once activation succeeded. Switching off runs in the opposite
        // order.
        const tresult r = component->setActive(true);
        if (r == kResultOk) processor->setProcessing(true);
        return r;
    }
    processor->setProcessing(false);
    return component->setActive(false);
}

tresult Plug::process(int32 frames) {
    bus_.numChannels = 2;
    bus_.silenceFlags = 0;
    bus_.channelBuffers32 = channels_;
    ProcessData d{};
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    // Blocks are clamped to the maximum from setup. For example, process(1000) after setup(…, 256)
    // renders 256 frames and advances the project time by 256.
    d.numSamples = std::min(frames, max_block_);
    d.numOutputs = 1;
    d.outputs = &bus_;
    // other_changes, when set, replaces the built-in list and is not cleared by this call.
    d.inputParameterChanges = other_changes != nullptr ? other_changes : &changes;
    d.inputEvents = &events;
    d.processContext = pass_context ? &context : nullptr;
    const tresult r = processor->process(d);
    // Events and changes are cleared after each block, so each is delivered once.
    events.clear();
    changes.clear();
    context.projectTimeSamples += d.numSamples;
    return r;
}

// Releases every reference without deactivating or terminating, then nulls the members so the
// destructor does nothing.
void Plug::drop() {
    for (FUnknown* f : std::initializer_list<FUnknown*>{processor, controller, midi, units, component})
        if (f != nullptr) f->release();
    component = nullptr;
    processor = nullptr;
    controller = nullptr;
    midi = nullptr;
    units = nullptr;
}

std::vector<std::uint8_t> Plug::state() {
    MemoryStream s;
    if (component->getState(&s) != kResultOk) throw std::runtime_error("getState refused");
    return s.bytes();
}

tresult Plug::load(const std::vector<std::uint8_t>& bytes) {
    // setState reads in pieces of at most 5 bytes.
    MemoryStream s(bytes, 5);  // small pieces, as some hosts hand them
    const tresult r = component->setState(&s);
    MemoryStream again(bytes);
    // The controller gets a fresh full stream, and only after setState succeeded. Its answer is
    // ignored, and the result returned is setState's.
    if (r == kResultOk) controller->setComponentState(&again);
    return r;
}

// ---- GuardedBuses ------------------------------------------------------------------------------

GuardedBuses::GuardedBuses(std::size_t buses, std::size_t channels, int32 frames) : channels_(channels) {
    // The bus array and each bus's pointer array end flush against a no-access page, so reading
    // one past their end faults.
    buses_ = static_cast<AudioBusBuffers*>(guarded_tail(buses * sizeof(AudioBusBuffers)));
    samples_.reserve(buses * channels);
    for (std::size_t b = 0; b < buses; ++b) {
        auto** pointers = static_cast<float**>(guarded_tail(channels * sizeof(float*)));
        for (std::size_t c = 0; c < channels; ++c) {
            // Samples start as UNTOUCHED, so frames the plug-in never wrote can be told apart.
            samples_.emplace_back(static_cast<std::size_t>(frames), UNTOUCHED);
            pointers[c] = samples_.back().data();
        }
        buses_[b] = AudioBusBuffers{};
        buses_[b].numChannels = static_cast<int32>(channels);
        buses_[b].channelBuffers32 = pointers;
    }
}

GuardedBuses::~GuardedBuses() {
    for (const auto& [base, size] : maps_) munmap(base, size);
}

// Rounds the size up to whole pages (zero bytes still get one page), maps one more page and makes
// that last page inaccessible. For example, with 4096-byte pages, 48 bytes map 8192 and return
// base + 4048. Zero bytes return the guard's own address.
void* GuardedBuses::guarded_tail(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = (bytes + page - 1) / page * page + page * (bytes == 0 ? 1 : 0);
    void* base = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap refused");
    // The mapping is recorded so the destructor unmaps it.
    maps_.emplace_back(base, readable + page);
    auto* guard = static_cast<std::uint8_t*>(base) + readable;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect refused");
    return guard - bytes;
}

}  // namespace vst3_host
