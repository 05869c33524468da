#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_job.h"

// The store thread: one thread of the module's own that makes every disk call of the stores put on
// it, so no disk, however slow, holds the host's UI thread. Each such store lives in a lane of its
// own (one an instance) and only the store thread touches it, so a store's code stays
// single-threaded. Lanes are served in turn, one step of each piece of their work a turn, so one
// instance's long job never holds another's save for more than a step. The thread starts with the
// first work posted and is joined when the last lane closes: unloading the module after its last
// instance finds no thread of ours, and waits at most for the step under way and the stop of what
// was still running (one step each). Stores with no disk (MemoryStore) are not put on it: their
// work runs where it is asked for.
namespace ondrel::presets {

// Work a lane runs, a step at a time. Store thread only.
class LaneTask {
public:
    virtual ~LaneTask() = default;
    // One step within `budget`; true once ended. `stop`: the lane is closing, end at this step.
    virtual bool step(PresetStore& store, Budget budget, bool stop) = 0;
};

class Lane : public std::enable_shared_from_this<Lane> {
public:
    // Puts `store` on the store thread; it is destroyed there once the lane is closed and what it
    // ran has stopped. `step`: what each step of its jobs may do (tests set one item).
    static std::shared_ptr<Lane> open(std::unique_ptr<PresetStore> store, Budget step = Budget::tick());
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane();

    // Any thread but the store thread. Runs after the work posted before it has had its steps.
    void post(std::unique_ptr<LaneTask> task);
    // No more work: what runs is stopped at its next step, on the store thread. Waits only when this
    // was the module's last lane, for the thread to end. Once.
    void close();

    // A job `make(store)` makes on the store thread and steps there, looking like a job here: its
    // steps only look whether it ended; cancelling it, or dropping it, stops it at its next step.
    template <class T, class Make>
    BoxedJob<T> job(Make make);
    // Runs `f(store)` on the store thread and waits for its answer: for what has no outcome to wait
    // for over ticks (and for tests).
    template <class F>
    auto call(F f) -> std::invoke_result_t<F&, PresetStore&>;

private:
    friend class StoreThread;
    Lane(std::unique_ptr<PresetStore> store, Budget step) : store_(std::move(store)), step_(step) {}

    std::unique_ptr<PresetStore> store_;  // store thread only, once open
    const Budget step_;
    std::deque<std::unique_ptr<LaneTask>> posted_;    // under the thread's mutex
    std::vector<std::unique_ptr<LaneTask>> running_;  // store thread only
    bool closed_ = false;                             // under the thread's mutex
};

// What a job on the store thread and its owner share.
template <class T>
struct Handoff {
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};          // release: `result` or `failure` is set
    std::atomic<std::uint64_t> progress{0};  // done << 32 | total, each saturated
    std::optional<T> result;
    std::exception_ptr failure;

    void publish(Progress p) noexcept {
        const auto cut = [](std::size_t n) { return std::min<std::uint64_t>(n, 0xffffffffu); };
        progress.store(cut(p.done) << 32 | cut(p.total), std::memory_order_relaxed);
    }
    Progress read() const noexcept {
        const auto v = progress.load(std::memory_order_relaxed);
        return {static_cast<std::size_t>(v >> 32), static_cast<std::size_t>(v & 0xffffffffu)};
    }
};

namespace lane_detail {

template <class T, class Make>
class JobTask final : public LaneTask {
public:
    JobTask(Make make, std::shared_ptr<Handoff<T>> handoff) : make_(std::move(make)), handoff_(std::move(handoff)) {}

    bool step(PresetStore& store, Budget budget, bool stop) override {
        try {
            if (!job_) job_ = make_(store);
            // A stopped job ends at this step; the whole budget covers one that could not stop.
            if (stop || handoff_->stop.load(std::memory_order_acquire)) {
                job_->cancel();
                budget = Budget::whole();
            }
            const bool ended = job_->step(budget);
            handoff_->publish(job_->progress());
            if (!ended) return false;
            handoff_->result.emplace(std::move(job_->result()));
        } catch (...) {
            handoff_->failure = std::current_exception();
        }
        // Let go here of what it held (its folders' locks, its store's references).
        job_ = {};
        handoff_->ended.store(true, std::memory_order_release);
        return true;
    }

private:
    Make make_;
    std::invoke_result_t<Make&, PresetStore&> job_{};
    std::shared_ptr<Handoff<T>> handoff_;
};

template <class T>
class LaneJob final : public Job<T> {
public:
    explicit LaneJob(std::shared_ptr<Handoff<T>> handoff) : handoff_(std::move(handoff)) {}
    // Dropped before it ended: it stops at its next step there.
    ~LaneJob() override { handoff_->stop.store(true, std::memory_order_release); }

    bool step(Budget) override {
        if (this->done()) return true;
        if (!handoff_->ended.load(std::memory_order_acquire)) return false;
        if (handoff_->failure) std::rethrow_exception(handoff_->failure);
        return this->finish(std::move(*handoff_->result));
    }
    Progress progress() const override { return handoff_->read(); }
    bool elsewhere() const noexcept override { return true; }

private:
    void cancelled_now() noexcept override { handoff_->stop.store(true, std::memory_order_release); }

    std::shared_ptr<Handoff<T>> handoff_;
};

}  // namespace lane_detail

template <class T, class Make>
BoxedJob<T> Lane::job(Make make) {
    auto handoff = std::make_shared<Handoff<T>>();
    post(std::make_unique<lane_detail::JobTask<T, Make>>(std::move(make), handoff));
    return std::make_unique<lane_detail::LaneJob<T>>(std::move(handoff));
}

template <class F>
auto Lane::call(F f) -> std::invoke_result_t<F&, PresetStore&> {
    using R = std::invoke_result_t<F&, PresetStore&>;
    class Call final : public LaneTask {
    public:
        explicit Call(F& f) : f_(f) {}
        bool step(PresetStore& store, Budget, bool) override {
            try {
                if constexpr (std::is_void_v<R>) {
                    f_(store);
                    promise_.set_value();
                } else {
                    promise_.set_value(f_(store));
                }
            } catch (...) {
                promise_.set_exception(std::current_exception());
            }
            return true;
        }
        std::future<R> future() { return promise_.get_future(); }

    private:
        F& f_;
        std::promise<R> promise_;
    };
    auto call = std::make_unique<Call>(f);
    auto answer = call->future();
    post(std::move(call));
    return answer.get();
}

// A job over `store` made where the store's disk work runs: on the store thread for a store put
// there, here (over `store` itself, which must then outlive the job) for any other.
template <class T, class Make>
BoxedJob<T> job_on(PresetStore& store, Make make) {
    if (const auto lane = store.lane()) return lane->job<T>(std::move(make));
    return make(store);
}

// `store` put on the store thread, behind a store whose calls go there: its jobs run there (their
// steps here only look whether they ended), its one-call methods wait for their answer. Closing it
// closes the lane.
std::unique_ptr<PresetStore> on_store_thread(std::unique_ptr<PresetStore> store, Budget step = Budget::tick());

}  // namespace ondrel::presets
