#include "ondrel/presets/flush_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/quiet_thread.h"

namespace ondrel::presets {

namespace {

// Flushes under way at once, and threads making them: a disk answers several flushes with one
// commit of its log, where one after another each waits for its own.
constexpr std::size_t MAX_UNDER_WAY = 8;

// Flushes the data and size of the file open as `fd`: 0 or an errno. Some file systems cannot
// flush a file and say so; it is as safe as they make it.
int flush_data(int fd) {
    if (retried([&] { return ::fdatasync(fd); }) == 0) return 0;
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

// Opens the file `temp` in `dir_fd`, which the caller's lock keeps its own, to flush it.
Fd open_to_flush(int dir_fd, const std::string& temp) {
    return Fd(retried([&] { return ::openat(dir_fd, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
}

}  // namespace

// The threads that make the batch's flush calls: a folder's on its descriptor, a file's on one the
// thread opens for it by its private name and closes. They start as calls wait for one, up to
// MAX_UNDER_WAY, and are joined when the batch goes: no thread of ours outlives the batch, so none
// is left once no batch runs. They touch nothing of the batch's but these calls and the fault.
class FlushBatch::Flushers {
public:
    struct Call {
        std::uint64_t id;  // the file's number (none for a folder)
        int dir;
        bool folder;
        std::string temp, name;  // the file's
        int err = 0;
    };

    explicit Flushers(const Fault& fault) : fault_(fault) {}
    Flushers(const Flushers&) = delete;
    Flushers& operator=(const Flushers&) = delete;
    // Calls not yet begun are dropped; those under way return first.
    ~Flushers() {
        {
            const std::lock_guard lock(m_);
            stop_ = true;
            waiting_.clear();
        }
        work_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void hand(Call call) {
        bool start = false;
        {
            const std::lock_guard lock(m_);
            waiting_.push_back(std::move(call));
            start = waiting_.size() > idle_ && threads_.size() < MAX_UNDER_WAY;
        }
        if (start) begin_thread();
        if (threads_.empty()) {
            // No thread could be had: the call is made here.
            std::unique_lock lock(m_);
            make_next(lock);
            return;
        }
        work_.notify_one();
    }

    // The calls that returned, in the order they did; with `until`, waits till one has or then.
    std::vector<Call> returned(std::optional<std::chrono::steady_clock::time_point> until) {
        std::unique_lock lock(m_);
        if (until && returned_.empty()) {
            if (*until == std::chrono::steady_clock::time_point::max())
                back_.wait(lock, [&] { return !returned_.empty(); });
            else back_.wait_until(lock, *until, [&] { return !returned_.empty(); });
        }
        return std::exchange(returned_, {});
    }

private:
    void begin_thread() {
        try {
            threads_.push_back(quiet_thread([this] { run(); }));
        } catch (const std::system_error&) {
            // As many as could be had; the calls wait for them.
        }
    }

    void run() {
        std::unique_lock lock(m_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty()) return;
            make_next(lock);
        }
    }

    // Makes the oldest waiting call, `lock` let go of meanwhile, and hands it back.
    void make_next(std::unique_lock<std::mutex>& lock) {
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        call.err = make(call);
        lock.lock();
        returned_.push_back(std::move(call));
        back_.notify_all();
    }

    // A signal that interrupts a flush is no error of the disk: the flush is tried again.
    int make(const Call& call) const {
        const Fd file = call.folder ? Fd() : open_to_flush(call.dir, call.temp);
        if (!call.folder && !file) return errno;
        int err = 0;
        do {
            err = fault_ ? fault_(call.folder, call.name) : 0;
            if (err == 0) err = call.folder ? flush_folder(call.dir) : flush_data(file.get());
        } while (err == EINTR);
        return err;
    }

    const Fault& fault_;
    std::vector<std::thread> threads_;  // the batch's thread only
    std::mutex m_;
    std::condition_variable work_, back_;
    std::deque<Call> waiting_;
    std::vector<Call> returned_;
    std::size_t idle_ = 0;
    bool stop_ = false;
};

FlushBatch::FlushBatch(Fault fault) : fault_(std::move(fault)) {}

FlushBatch::~FlushBatch() = default;

FlushBatch::Flushers& FlushBatch::flushers() {
    if (!flushers_) flushers_ = std::make_unique<Flushers>(fault_);
    return *flushers_;
}

void FlushBatch::add(int dir_fd, std::string temp, std::string name) {
    files_.push_back({dir_fd, std::move(temp), std::move(name)});
    take_returned(nullptr);
    hand_out();
}

void FlushBatch::changed(int dir_fd) {
    if (std::find(changed_.begin(), changed_.end(), dir_fd) == changed_.end()) changed_.push_back(dir_fd);
}

bool FlushBatch::waits_for(int dir_fd, std::string_view name) const {
    return std::any_of(files_.begin(), files_.end(),
                       [&](const Written& w) { return w.dir == dir_fd && w.name == name; });
}

// Hands out the flushes of the files written, oldest first, while fewer than MAX_UNDER_WAY are
// under way: the descriptors the flushes hold stay as few.
void FlushBatch::hand_out() {
    while (under_way_ < MAX_UNDER_WAY && next_ < first_ + files_.size()) {
        const std::uint64_t id = next_++;
        const Written& file = files_[id - first_];
        flushers().hand({id, file.dir, false, file.temp, file.name});
        ++under_way_;
    }
}

// Takes back the flushes that returned; with `waiting`, first waits for one as long as the step
// may. Whether any came back.
bool FlushBatch::take_returned(Stepper* waiting) {
    if (!flushers_) return false;
    std::optional<std::chrono::steady_clock::time_point> until;
    if (waiting != nullptr) {
        const Budget rest = waiting->rest();
        if (rest.items == 0 || rest.time == std::chrono::nanoseconds::zero()) return false;
        until = rest.time == std::chrono::nanoseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                             : std::chrono::steady_clock::now() + rest.time;
    }
    auto calls = flushers_->returned(until);
    for (const auto& call : calls) {
        --under_way_;
        if (call.folder) {
            note(call.err);
            --folders_left_;
        } else {
            files_[call.id - first_].err = call.err;
            ready_.push_back(call.id);
        }
    }
    return !calls.empty();
}

// The file's flush returned: it takes its name, or goes where the flush failed.
void FlushBatch::name(std::uint64_t id) {
    Written& file = files_[id - first_];
    note(file.err);
    if (file.err == 0) file.err = note(rename_noreplace_at(file.dir, file.temp, file.dir, file.name));
    if (file.err != 0) ::unlinkat(file.dir, file.temp.c_str(), 0);
    if (std::find(folders_.begin(), folders_.end(), file.dir) == folders_.end()) folders_.push_back(file.dir);
    ++named_;
}

// Every name of the round given: the folders that hold them, and those that hold new folders, are
// flushed, all at once.
void FlushBatch::flush_folders() {
    for (const int dir : changed_)
        if (std::find(folders_.begin(), folders_.end(), dir) == folders_.end()) folders_.push_back(dir);
    changed_.clear();
    for (const int dir : folders_) {
        flushers().hand({0, dir, true, {}, {}});
        ++under_way_;
        ++folders_left_;
    }
}

// Goes on with the round within the step: true once it has ended.
bool FlushBatch::go_on(Stepper& stepper) {
    for (;;) {
        take_returned(nullptr);
        hand_out();
        if (phase_ == Phase::Files) {
            // Named as they returned; files of later rounds wait for theirs.
            const std::uint64_t end = first_ + round_files_;
            std::vector<std::uint64_t> later;
            bool stopped = false;
            for (const std::uint64_t id : ready_) {
                if (id < end && !stopped && stepper.more()) {
                    name(id);
                    continue;
                }
                stopped = stopped || id < end;
                later.push_back(id);
            }
            ready_ = std::move(later);
            if (stopped) return false;
            if (named_ == round_files_) {
                phase_ = Phase::Folders;
                flush_folders();
                continue;
            }
        } else if (folders_left_ == 0) {
            return true;
        }
        if (!take_returned(&stepper)) return false;
    }
}

int FlushBatch::end_round() {
    files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(round_files_));
    first_ += round_files_;
    round_files_ = named_ = 0;
    folders_.clear();
    phase_ = Phase::Files;
    in_round_ = false;
    return std::exchange(failed_, 0);
}

int FlushBatch::flush() {
    int first = 0;
    for (bool done = false; !done;) {
        Stepper whole(Budget::whole());
        int err = 0;
        done = flush_some(whole, err);
        if (err != 0 && first == 0) first = err;
    }
    return first;
}

bool FlushBatch::flush_some(Stepper& stepper, int& err) {
    for (;;) {
        if (!in_round_) {
            if (files_.empty() && changed_.empty()) return true;
            in_round_ = true;
            round_files_ = files_.size();
        }
        if (!go_on(stepper)) return false;
        if ((err = end_round()) != 0) return files_.empty() && changed_.empty();
    }
}

}  // namespace ondrel::presets
