/*
 * Test hosts for the VST3 face that record each callback a plug-in makes and test how it holds its
 * locks. LockingHost checks, at each callback, whether the component can still answer getState
 * from another thread. It also makes edits, restarts and resizes wait for a shared host lock that
 * a preset load or a queued state load may hold. HostileHost records calls and runs a one-shot
 * action when a chosen kind of call arrives. LockedHost splits the host into parts (handler, run
 * loop, frame, context, stream), and each of their methods records itself through Part::enter,
 * which can also run getState under the host lock on another thread while the call waits.
 */
#include "testkit-plugin/hostile_hosts.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "platform/vst3/text.h"

namespace vst3_host {
namespace {

using answers::answer;
using answers::answer_with_loop;

// The same for the locked host's parts, which count the references they hand out (recorded as calls).
template <class I>
tresult counted_answer_with_loop(I* self, LockedHost::Part& part, const char* iid, void** obj) {
    // queryInterface is recorded before the addRef below, so the record keeps the order the
    // plug-in saw.
    part.enter("queryInterface");
    const tresult r = answer_with_loop<I>(self, &part.host.loop, iid, obj);
    // Only an answer that is self gains a reference here; an object taken from the run loop does
    // not.
    if (r == kResultOk && *obj == static_cast<void*>(self)) self->addRef();
    return r;
}

}  // namespace

// ---- LockingHost -------------------------------------------------------------------------------

LockingHost::~LockingHost() { join_probes(); }

tresult LockingHost::queryInterface(const char* iid, void** obj) { return answer<IComponentHandler>(this, iid, obj); }

// Starts the record of a callback and tests whether the component answers getState from another
// thread. If the probe has not finished within PROBE_WAIT, the component counts as locked by the
// caller, and the probe thread is kept to be joined later rather than blocking this callback.
LockingHost::Call LockingHost::begin(char kind) {
    Call c{};
    c.kind = kind;
    c.thread = std::this_thread::get_id();
    if (component == nullptr) return c;
    // done is shared with the probe thread because that thread can outlive this call when it stays
    // blocked.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread probe([face = component, done] {
        MemoryStream s;
        (void)face->getState(&s);
        done->store(true);
    });
    const auto end = std::chrono::steady_clock::now() + PROBE_WAIT;
    while (!done->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done->load()) {
        probe.join();
        return c;
    }
    // The blocked probe is handed to probes_ under record_, since callbacks can arrive on several
    // threads at once.
    c.face_locked = true;
    std::lock_guard<std::mutex> r(record_);
    probes_.push_back(std::move(probe));
    return c;
}

void LockingHost::record(Call call) {
    std::lock_guard<std::mutex> r(record_);
    calls_.push_back(std::move(call));
}

// The threads are swapped out under record_ and joined outside it, so begin and record on other
// threads are not held up by a slow probe.
void LockingHost::join_probes() {
    std::vector<std::thread> probes;
    {
        std::lock_guard<std::mutex> r(record_);
        probes.swap(probes_);
    }
    for (std::thread& t : probes) t.join();
}

tresult LockingHost::beginEdit(ParamID id) {
    Call c = begin('b');
    c.id = id;
    record(std::move(c));
    return kResultOk;
}

// With a queued state, a loader thread takes the host lock and calls setState, and this edit then
// waits for that lock. The edit therefore returns only after the load has ended, and a plug-in
// that keeps setState waiting on this edit shows up as a hang here.
tresult LockingHost::performEdit(ParamID id, ParamValue value) {
    Call c = begin('p');
    c.id = id;
    c.value = value;
    std::thread loader;
    if (!to_load_.empty()) {
        // holding lives on this stack; the wait below makes sure the loader owns the lock before
        // this thread asks for it, so the load always comes first.
        std::atomic<bool> holding{false};
        // std::exchange empties to_load_, so one queued state is loaded by one edit only.
        loader = std::thread([this, &holding, bytes = std::exchange(to_load_, {})] {
            std::lock_guard<std::mutex> held(lock);
            holding.store(true);
            MemoryStream s(bytes);
            if (component->setState(&s) == kResultOk) ++loads;
        });
        while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // waiting counts callbacks blocked on the host lock, so a test that holds the lock can see
    // them arrive.
    ++waiting;
    {
        std::lock_guard<std::mutex> held(lock);
        --waiting;
    }
    if (loader.joinable()) loader.join();
    record(std::move(c));
    return kResultOk;
}

tresult LockingHost::endEdit(ParamID id) {
    Call c = begin('e');
    c.id = id;
    record(std::move(c));
    return kResultOk;
}

// The host lock is held to the end of the call, so the values read for watched ids come after any
// load holding the lock has finished. Values are read only when kParamValuesChanged is set and a
// controller is known.
tresult LockingHost::restartComponent(int32 flags) {
    Call c = begin('r');
    c.flags = flags;
    ++waiting;
    std::lock_guard<std::mutex> held(lock);
    --waiting;
    if ((flags & kParamValuesChanged) != 0 && controller != nullptr)
        for (ParamID id : watched) c.values.push_back(controller->getParamNormalized(id));
    record(std::move(c));
    return kResultOk;
}

// Two streams are built because the first is consumed by setState; the controller is told only
// when the component accepted the bytes. Callbacks issued during both calls wait on the lock until
// this returns.
tresult LockingHost::load_preset(Plug& plug, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> held(lock);
    MemoryStream s(bytes);
    const tresult r = plug.component->setState(&s);
    MemoryStream again(bytes);
    if (r == kResultOk) plug.controller->setComponentState(&again);
    return r;
}

// The bytes are loaded by the next performEdit.
void LockingHost::load_on_next_edit(std::vector<std::uint8_t> bytes) { to_load_ = std::move(bytes); }

// Probes are joined first, so a probe still blocked makes this wait until the component can answer
// getState.
std::vector<LockingHost::Call> LockingHost::calls() {
    join_probes();
    std::lock_guard<std::mutex> r(record_);
    return calls_;
}

// Only restartComponent calls, which carry kind 'r'.
std::vector<LockingHost::Call> LockingHost::notices() {
    std::vector<Call> all = calls();
    std::erase_if(all, [](const Call& c) { return c.kind != 'r'; });
    return all;
}

tresult LockingHost::Frame::queryInterface(const char* iid, void** obj) {
    return answer_with_loop<IPlugFrame>(this, loop, iid, obj);
}

// Follows the same waiting pattern as performEdit, so a resize requested during a load returns
// only after the load.
tresult LockingHost::Frame::resizeView(IPlugView*, ViewRect* rect) {
    Call c = host.begin('z');
    if (rect != nullptr) c.rect = *rect;
    ++host.waiting;
    {
        std::lock_guard<std::mutex> held(host.lock);
        --host.waiting;
    }
    host.record(std::move(c));
    return kResultOk;
}

// ---- HostileHost -------------------------------------------------------------------------------

tresult HostileHost::queryInterface(const char* iid, void** obj) {
    // Each successful query adds a reference, as a caller that releases what it got will expect.
    const tresult r = answer<IComponentHandler>(this, iid, obj);
    if (r == kResultOk) addRef();
    return r;
}

// The action fires once: at is cleared before run_act, so an action that triggers the same kind
// again does not run a second time.
tresult HostileHost::on(Call call) {
    call.after_end = ended.load();
    calls.push_back(call);
    if (call.kind != at || !act) return kResultOk;
    at = 0;
    run_act(act, act_elsewhere);
    return kResultOk;
}

tresult HostileHost::beginEdit(ParamID id) { return on({.kind = 'b', .id = id}); }
tresult HostileHost::performEdit(ParamID id, ParamValue) { return on({.kind = 'p', .id = id}); }
tresult HostileHost::endEdit(ParamID id) { return on({.kind = 'e', .id = id}); }
tresult HostileHost::restartComponent(int32 flags) { return on({.kind = 'r', .flags = flags}); }

tresult HostileHost::Frame::queryInterface(const char* iid, void** obj) {
    return answer_with_loop<IPlugFrame>(this, loop, iid, obj);
}

// late_calls counts resizes that arrive after replaced is set; during runs after the call has been
// recorded.
tresult HostileHost::Frame::resizeView(IPlugView*, ViewRect*) {
    if (replaced.load()) ++late_calls;
    const tresult r = host.on({.kind = 'z'});
    if (during) during();
    return r;
}

// ---- LockedHost --------------------------------------------------------------------------------

tresult LockedHost::Part::enter(const char* what, ParamID id, bool sent_to) {
    Call c{.what = std::string(name) + "." + what, .id = id, .thread = std::this_thread::get_id()};
    c.face_locked = host.face_locked && host.face_locked();
    // The && skips fetch_add for calls that are not sent_to; fetch_add returns the previous count,
    // so a value above 0 means another sent_to call is still inside.
    c.overlapped = sent_to && host.inside_.fetch_add(1) > 0;
    {
        std::lock_guard<std::mutex> r(host.record_);
        host.calls_.push_back(c);
    }
    IComponent* face = host.component.load();
    // A worker takes the host lock and calls getState while this call waits for the lock, so each
    // host call can force getState into the middle of the plug-in's own callback.
    if (takes_lock && face != nullptr) {
        std::atomic<bool> holding{false};
        std::thread worker([&] {
            std::lock_guard<std::mutex> held(host.lock);
            holding.store(true);
            MemoryStream s;
            (void)face->getState(&s);
        });
        while (!holding.load()) std::this_thread::yield();
        { std::lock_guard<std::mutex> held(host.lock); }
        worker.join();
    }
    if (sent_to && host.during) host.during(c);
    // Only sent_to calls were counted into inside_, so only they are taken out.
    if (sent_to) host.inside_.fetch_sub(1);
    return kResultOk;
}

std::vector<LockedHost::Call> LockedHost::calls() {
    std::lock_guard<std::mutex> r(record_);
    return calls_;
}

// Sets the same switch on all five parts.
void LockedHost::takes_lock(bool on) {
    for (Part* p : {&handler.part, &loop.part, &frame.part, &context.part, &stream.part}) p->takes_lock = on;
}

tresult LockedHost::Handler::queryInterface(const char* iid, void** obj) {
    part.enter("queryInterface");
    return answer<IComponentHandler>(this, iid, obj);
}
// addRef and release return a fixed 1; the parts' lifetimes do not depend on these counts.
uint32 LockedHost::Handler::addRef() { return part.enter("addRef"), 1; }
uint32 LockedHost::Handler::release() { return part.enter("release"), 1; }
tresult LockedHost::Handler::beginEdit(ParamID id) { return part.enter("beginEdit", id, true); }
tresult LockedHost::Handler::performEdit(ParamID id, ParamValue) { return part.enter("performEdit", id, true); }
tresult LockedHost::Handler::endEdit(ParamID id) { return part.enter("endEdit", id, true); }
tresult LockedHost::Handler::restartComponent(int32) { return part.enter("restartComponent", 0, true); }

tresult LockedHost::Loop::queryInterface(const char* iid, void** obj) {
    part.enter("queryInterface");
    return answer<linux_ui::IRunLoop>(this, iid, obj);
}
uint32 LockedHost::Loop::addRef() { return part.enter("addRef"), 1; }
uint32 LockedHost::Loop::release() { return part.enter("release"), 1; }

// The descriptor is not kept; only the handler is counted by watches().
tresult LockedHost::Loop::registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor) {
    part.enter("registerEventHandler");
    std::lock_guard<std::mutex> m(mutex_);
    watches_.push_back(handler);
    return kResultOk;
}

tresult LockedHost::Loop::unregisterEventHandler(linux_ui::IEventHandler* handler) {
    part.enter("unregisterEventHandler");
    std::lock_guard<std::mutex> m(mutex_);
    std::erase(watches_, handler);
    return kResultOk;
}

tresult LockedHost::Loop::registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval) {
    part.enter("registerTimer");
    std::lock_guard<std::mutex> m(mutex_);
    timers_.push_back(handler);
    return kResultOk;
}

tresult LockedHost::Loop::unregisterTimer(linux_ui::ITimerHandler* handler) {
    part.enter("unregisterTimer");
    std::lock_guard<std::mutex> m(mutex_);
    std::erase(timers_, handler);
    return kResultOk;
}

// Timers are called on a copy taken under mutex_, so onTimer can register or unregister timers
// without blocking on mutex_.
void LockedHost::Loop::fire() {
    std::vector<linux_ui::ITimerHandler*> copy;
    {
        std::lock_guard<std::mutex> m(mutex_);
        copy = timers_;
    }
    for (linux_ui::ITimerHandler* t : copy) t->onTimer();
}

std::size_t LockedHost::Loop::timers() {
    std::lock_guard<std::mutex> m(mutex_);
    return timers_.size();
}

std::size_t LockedHost::Loop::watches() {
    std::lock_guard<std::mutex> m(mutex_);
    return watches_.size();
}

tresult LockedHost::Frame::queryInterface(const char* iid, void** obj) {
    return counted_answer_with_loop<IPlugFrame>(this, part, iid, obj);
}
uint32 LockedHost::Frame::addRef() { return part.enter("addRef"), 1; }
uint32 LockedHost::Frame::release() { return part.enter("release"), 1; }
tresult LockedHost::Frame::resizeView(IPlugView*, ViewRect*) { return part.enter("resizeView", 0, true); }

tresult LockedHost::Context::queryInterface(const char* iid, void** obj) {
    return counted_answer_with_loop<IHostApplication>(this, part, iid, obj);
}
uint32 LockedHost::Context::addRef() { return part.enter("addRef"), 1; }
uint32 LockedHost::Context::release() { return part.enter("release"), 1; }
// The name is written as UTF-16 into a buffer of at most 128 units.
tresult LockedHost::Context::getName(String128 name) {
    part.enter("getName");
    write_utf16("Locked Test Host", name, 128);
    return kResultOk;
}
tresult LockedHost::Stream::queryInterface(const char* iid, void** obj) {
    part.enter("queryInterface");
    return answer<IBStream>(this, iid, obj);
}
uint32 LockedHost::Stream::addRef() { return part.enter("addRef"), 1; }
uint32 LockedHost::Stream::release() { return part.enter("release"), 1; }
// Each stream operation is recorded, then forwarded to bytes.
tresult LockedHost::Stream::read(void* buffer, int32 n, int32* got) {
    part.enter("read");
    return bytes.read(buffer, n, got);
}
tresult LockedHost::Stream::write(void* buffer, int32 n, int32* written) {
    part.enter("write");
    return bytes.write(buffer, n, written);
}
tresult LockedHost::Stream::seek(int64 pos, int32 mode, int64* result) {
    part.enter("seek");
    return bytes.seek(pos, mode, result);
}
tresult LockedHost::Stream::tell(int64* pos) {
    part.enter("tell");
    return bytes.tell(pos);
}

// Refuses every object creation, clearing obj first so the caller sees no object.
tresult LockedHost::Context::createInstance(TUID, TUID, void** obj) {
    part.enter("createInstance");
    if (obj != nullptr) *obj = nullptr;
    return kResultFalse;
}

}  // namespace vst3_host
