#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Long preset work in steps: a folder delete, its question, a folder renamed preset by preset, a
// library import or export. The editor runs one step per tick of its own timer, so the host's
// window keeps answering; a job ended part-way (cancelled, or destroyed with the editor or the
// instance) stops at a step boundary, where every preset is under its own name and nothing is
// under a private one. A job holds what it changes (its folders' locks) from its first step to its
// last and lets go of them at the latest when it is destroyed, which its owner does once it has
// ended or to stop it. One thread steps a job: the store thread for a store put on it
// (store_thread.h), else the editor's.
namespace ondrel::presets {

// How much one step may do: items until `time` has passed (looked at after each item) or `items`
// are done, whichever comes first; at least one item.
struct Budget {
    std::chrono::nanoseconds time = std::chrono::nanoseconds::max();
    std::size_t items = std::numeric_limits<std::size_t>::max();

    // The editor's: a tick that also draws stays well under the 100 ms a host's window may stall.
    static Budget tick() { return {std::chrono::milliseconds(25), std::numeric_limits<std::size_t>::max()}; }
    // One item a step: boundaries that do not depend on the clock (tests).
    static Budget one_item() { return {std::chrono::nanoseconds::max(), 1}; }
    // The whole work in one step: the one-call methods.
    static Budget whole() { return {}; }
};

// Counts the items of one step against its budget.
class Stepper {
public:
    explicit Stepper(Budget budget) : budget_(budget), start_(std::chrono::steady_clock::now()) {}
    // Whether another item may go in this step; the first always may.
    bool more() {
        if (count_ == 0) return ++count_, true;
        if (count_ >= budget_.items) return false;
        if (budget_.time != std::chrono::nanoseconds::max() &&
            std::chrono::steady_clock::now() - start_ >= budget_.time)
            return false;
        return ++count_, true;
    }
    // What is left of the budget, for a job run within this step.
    Budget rest() const {
        Budget left{budget_.time, budget_.items - std::min(count_, budget_.items)};
        if (budget_.time != std::chrono::nanoseconds::max())
            left.time =
                std::max(std::chrono::nanoseconds::zero(), budget_.time - (std::chrono::steady_clock::now() - start_));
        return left;
    }

private:
    Budget budget_;
    std::chrono::steady_clock::time_point start_;
    std::size_t count_ = 0;
};

struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    bool operator==(const Progress&) const = default;
};

template <class T>
class Job {
public:
    virtual ~Job() = default;
    // Runs the work until the budget is spent or it ends; true once it has ended and `result` holds
    // its outcome (then and after: further steps do nothing).
    virtual bool step(Budget budget) = 0;
    virtual Progress progress() const = 0;
    // Ends the work at the boundary it is at: the next step ends it with what was done.
    void cancel() noexcept {
        cancelled_ = true;
        cancelled_now();
    }
    bool cancelled() const noexcept { return cancelled_; }
    // Run on another thread (store_thread.h): its steps only look whether it ended there.
    virtual bool elsewhere() const noexcept { return false; }
    bool done() const noexcept { return result_.has_value(); }
    T& result() { return *result_; }

protected:
    // A job run elsewhere passes a cancel on at once.
    virtual void cancelled_now() noexcept {}
    bool finish(T value) {
        result_.emplace(std::move(value));
        return true;
    }

private:
    std::optional<T> result_;
    bool cancelled_ = false;
};

// "20,000": how the notice line counts a job's items.
inline std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

template <class T>
using BoxedJob = std::unique_ptr<Job<T>>;

// Runs a job to its end in one call and hands back its outcome.
template <class T>
T run(Job<T>& job) {
    while (!job.step(Budget::whole())) {
    }
    return std::move(job.result());
}

// A job done in one step by `work`: what stores whose changes are quick offer.
template <class T>
BoxedJob<T> one_step(std::function<T()> work) {
    class OneStep final : public Job<T> {
    public:
        explicit OneStep(std::function<T()> w) : work_(std::move(w)) {}
        bool step(Budget) override { return this->done() || this->finish(work_()); }
        Progress progress() const override { return {this->done() ? 1u : 0u, 1}; }

    private:
        std::function<T()> work_;
    };
    return std::make_unique<OneStep>(std::move(work));
}

// A job already ended with `value`: a change refused before it began.
template <class T>
BoxedJob<T> ended(T value) {
    return one_step<T>([value = std::move(value)] { return value; });
}

}  // namespace ondrel::presets
