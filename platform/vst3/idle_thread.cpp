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
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
        stop_ = false;  // a thread still sending keeps going
        start = !looping_;
        looping_ = true;
    }
    if (!start) return;
    if (thread_.joinable()) thread_.join();  // it has left its loop
    thread_ = std::thread([this] { run(); });
}

void IdleThread::remove(IdleClient* client) {
    std::lock_guard<std::mutex> life(life_);
    bool last = false, join = false;
    {
        // Ticks run under this lock, so once it is ours the client is not being called.
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        last = clients_.empty();
        if (last) stop_ = true;
        // A notice on its way may wait for a lock our caller holds: then the thread ends by
        // itself, and the next add or the end of the process joins it.
        join = last && !sending_;
    }
    if (!last) return;
    wake_.notify_all();
    if (join && thread_.joinable()) {
        thread_.join();
        thread_ = std::thread();
    }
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
    std::vector<HostNotice> notices;
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        next += std::chrono::milliseconds(HELPER_PERIOD_MS);
        if (wake_.wait_until(lock, next, [this] { return stop_; })) break;
        for (IdleClient* c : clients_) {
            const HostNotice n = c->on_helper_tick();
            if (n.handler == nullptr) continue;
            try {
                notices.push_back(n);
            } catch (...) {
                n.handler->release();
            }
        }
        if (!notices.empty()) {
            sending_ = true;
            lock.unlock();
            for (HostNotice& n : notices) n.send();
            notices.clear();
            lock.lock();
            sending_ = false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // after a stall, do not burst
    }
    looping_ = false;
}

}  // namespace vst3_face
