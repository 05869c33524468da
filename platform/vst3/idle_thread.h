#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The helper thread of the VST3 face. While an instance is active and no host run loop drives it,
// this thread calls it every HELPER_PERIOD_MS so its CLAP timers and main-thread callbacks run. It
// never calls the host: what the plug-in has for the host waits for the host's UI thread. The
// thread starts with the first registered client and ends when the last one leaves; it runs at
// normal priority under a name of its own, whatever thread started it.
namespace vst3_face {

constexpr int HELPER_PERIOD_MS = 10;
constexpr const char HELPER_THREAD_NAME[] = "vst3 helper";  // at most 15 bytes

class IdleClient {
public:
    // Helper thread, under the helper's lock (add and remove wait for it). Must not block: a
    // client whose main thread is busy skips the tick.
    virtual void on_helper_tick() noexcept = 0;

protected:
    ~IdleClient() = default;
};

class IdleThread {
public:
    static IdleThread& instance();

    // Any thread but the helper's own. After remove returns, the helper no longer calls the client;
    // when it was the last, the thread has ended.
    void add(IdleClient* client);
    void remove(IdleClient* client);
    bool running() const;

private:
    IdleThread() = default;
    ~IdleThread();
    void run();

    mutable std::mutex mutex_;  // clients_, stop_
    std::condition_variable wake_;
    std::vector<IdleClient*> clients_;
    bool stop_ = false;
    std::mutex life_;  // starting and joining the thread
    std::thread thread_;
};

}  // namespace vst3_face
