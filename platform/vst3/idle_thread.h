#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vst3/abi/edit_controller.h"

// The helper thread of the VST3 face. While an instance is active and no host run loop drives it,
// this thread calls it every HELPER_PERIOD_MS so its CLAP timers and main-thread callbacks run,
// and tells its host what it held back (restartComponent). The thread starts with the first
// registered client and ends when the last one leaves; it runs at normal priority under a name of
// its own, whatever thread started it.
namespace vst3_face {

constexpr int HELPER_PERIOD_MS = 10;
constexpr const char HELPER_THREAD_NAME[] = "vst3 helper";  // at most 15 bytes

// A restartComponent taken out of an instance to send with no lock of ours held; the reference to
// `handler` passes with it.
struct HostNotice {
    IComponentHandler* handler = nullptr;
    int32 flags = 0;

    // Sends it, once, and lets the reference go.
    void send() noexcept {
        if (handler == nullptr) return;
        handler->restartComponent(flags);
        handler->release();
        handler = nullptr;
    }
};

class IdleClient {
public:
    // Helper thread, under the helper's lock (add and remove wait for it). Must not block: a
    // client whose main thread is busy skips the tick. The notice it answers goes out after the
    // tick with no lock of ours held, so a host that serves it under a lock of its own never waits
    // for a thread that waits for it.
    virtual HostNotice on_helper_tick() noexcept = 0;

protected:
    ~IdleClient() = default;
};

class IdleThread {
public:
    static IdleThread& instance();

    // Any thread, the helper's own included. After remove returns, the helper no longer calls the
    // client; a notice already taken may still be on its way to its host, and when the last
    // client leaves meanwhile, the thread ends after sending it rather than being waited for.
    void add(IdleClient* client);
    void remove(IdleClient* client);
    bool running() const;

private:
    IdleThread() = default;
    ~IdleThread();
    void run();

    mutable std::mutex mutex_;  // clients_, stop_, sending_, looping_
    std::condition_variable wake_;
    std::vector<IdleClient*> clients_;
    bool stop_ = false;
    bool sending_ = false;  // notices on their way, outside mutex_
    bool looping_ = false;  // the thread has not left its loop
    std::mutex life_;       // starting and joining the thread
    std::thread thread_;
};

}  // namespace vst3_face
