#include "platform/vst3/idle_thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace vst3_face {

IdleThread& IdleThread::instance() {
    static IdleThread t;
    return t;
}

IdleThread::~IdleThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void IdleThread::add(IdleClient* client) {
    std::lock_guard<std::mutex> life(life_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
        if (thread_.joinable()) return;
        stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void IdleThread::remove(IdleClient* client) {
    std::lock_guard<std::mutex> life(life_);
    {
        // Ticks run under this lock, so once it is ours the client is not being called.
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        if (!clients_.empty()) return;
        stop_ = true;
    }
    wake_.notify_all();
    // A tick only tries the lock of its client, whose caller may hold it: the thread ends promptly.
    if (thread_.joinable()) thread_.join();
}

bool IdleThread::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !stop_ && !clients_.empty();
}

void IdleThread::run() {
    // The thread inherits the scheduling of whoever activated the first instance, which may be a
    // host's real-time audio thread: a 10 ms housekeeping loop belongs at normal priority.
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    pthread_setname_np(pthread_self(), HELPER_THREAD_NAME);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        next += std::chrono::milliseconds(HELPER_PERIOD_MS);
        if (wake_.wait_until(lock, next, [this] { return stop_; })) break;
        for (IdleClient* c : clients_) c->on_helper_tick();
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // after a stall, do not burst
    }
}

}  // namespace vst3_face
