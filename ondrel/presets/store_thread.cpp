/*
 * Runs every lane's preset store on one shared background thread, and offers a PresetStore that
 * forwards to it. Lanes queue tasks under a mutex. The thread moves them into each lane's running
 * list, steps every running task once per turn against that lane's store with the lane's step
 * budget, and drops tasks that have ended. The thread starts with the first post and is joined by
 * the close of the last open lane. A closed lane's store is destroyed on the thread once its tasks
 * have ended, or by the closer when no thread is running. ThreadStore turns each store call and
 * job into work on its lane, and closes that lane when it is destroyed.
 */
#include "ondrel/presets/store_thread.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/kept.h"
#include "ondrel/presets/quiet_thread.h"

namespace ondrel::presets {

// The module's one store thread and the lanes it serves.
class StoreThread {
public:
    // Never destroyed: a host may remove its last instance after the exit handlers have run. The
    // last lane's close joins the thread.
    static StoreThread& get() {
        // A function-local static is initialised once even when several threads call, so make runs
        // a single time.
        static base::Kept<StoreThread> room;
        static StoreThread& thread = room.make();
        return thread;
    }

    void opened() {
        // Taking lifetime_ first makes counting a new lane wait until a last close has joined the
        // thread and cleared stopping_.
        const std::lock_guard lifetime(lifetime_);
        const std::lock_guard lock(mutex_);
        ++lanes_open_;
    }

    void post(const std::shared_ptr<Lane>& lane, std::unique_ptr<LaneTask> task) {
        {
            const std::lock_guard lock(mutex_);
            // A task posted to a closed lane is dropped without running.
            if (lane->closed_) return;
            lane->posted_.push_back(std::move(task));
            add(lane);
            // The thread starts lazily with the first post. It starts again after a last close has
            // joined it, because that leaves thread_ empty.
            if (!thread_.joinable()) thread_ = quiet_thread([this] { run(); });
        }
        // The notify comes after the mutex is released, so the woken thread can take the mutex at
        // once.
        wake_.notify_one();
    }

    void close(const std::shared_ptr<Lane>& lane) {
        const std::lock_guard lifetime(lifetime_);
        std::thread ending;
        // Declared before the lock, a store that was never served is destroyed only after the
        // mutex is released.
        std::unique_ptr<PresetStore> unused;
        {
            const std::lock_guard lock(mutex_);
            lane->closed_ = true;
            // Its store goes on the thread, after what it runs has stopped; one never served has
            // nothing under way and goes here.
            if (thread_.joinable()) add(lane);
            else unused = std::move(lane->store_);
            // The last open lane stops the thread. stopping_ lets run return once no lane is
            // served, and the thread is moved out so it is joined without holding the mutex, which
            // run needs in order to finish.
            if (--lanes_open_ == 0 && thread_.joinable()) {
                stopping_ = true;
                ending = std::move(thread_);
            }
        }
        wake_.notify_one();
        if (ending.joinable()) {
            ending.join();
            const std::lock_guard lock(mutex_);
            // Cleared after the join, so a later thread does not return as soon as it runs out of
            // work.
            stopping_ = false;
        }
    }

private:
    // The friend declaration lets Kept reach the private constructor.
    friend class base::Kept<StoreThread>;
    StoreThread() = default;

    // Under the mutex.
    void add(const std::shared_ptr<Lane>& lane) {
        // A lane appears at most once in serving_, however many tasks it posts.
        if (std::find(serving_.begin(), serving_.end(), lane) == serving_.end()) serving_.push_back(lane);
    }

    void run() {
        // Named for what it does, in a host's list of threads.
        pthread_setname_np(pthread_self(), "preset store");
        std::unique_lock lock(mutex_);
        for (;;) {
            // The loop waits only when no lane is served, and returns only then with stopping_
            // set, so every closed lane's store is destroyed before the thread ends. A wake with
            // nothing to do just checks again.
            if (serving_.empty()) {
                if (stopping_) return;
                wake_.wait(lock);
                continue;
            }
            // Under the lock, posted tasks move to running_ and each lane's closed flag is read
            // once for the turn. running_ is touched only by this thread, so tasks run with the
            // mutex released and posts are not held up by them.
            std::vector<std::pair<std::shared_ptr<Lane>, bool>> turn;
            for (const auto& lane : serving_) {
                for (auto& task : lane->posted_) lane->running_.push_back(std::move(task));
                lane->posted_.clear();
                turn.emplace_back(lane, lane->closed_);
            }
            lock.unlock();
            for (auto& [lane, closed] : turn) {
                auto& running = lane->running_;
                for (std::size_t i = 0; i < running.size();) {
                    // Each task gets one step per turn, and the closed flag tells it the lane is
                    // ending. A lane closed after this snapshot keeps its store until the next
                    // turn sees the flag.
                    if (running[i]->step(*lane->store_, lane->step_, closed)) {
                        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                    } else {
                        ++i;
                    }
                }
                if (closed && running.empty()) {
                    // Nothing more can come: its store goes here, on the thread that used it.
                    lane->store_.reset();
                }
            }
            lock.lock();
            // A lane leaves serving_ once nothing is running or posted, unless it is closed with
            // its store still alive. A lane whose tasks have not ended stays, so the loop turns
            // again at once without waiting.
            std::erase_if(serving_, [](const std::shared_ptr<Lane>& lane) {
                return lane->running_.empty() && lane->posted_.empty() && (!lane->closed_ || !lane->store_);
            });
        }
    }

    std::mutex lifetime_;  // a lane opened waits for a thread being joined
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Lane>> serving_;  // lanes with work, or closed with a store to end
    // Lanes opened and not yet closed; when this reaches zero, the thread is stopped.
    std::size_t lanes_open_ = 0;
    // Set by the last close, and cleared after the join.
    bool stopping_ = false;
    std::thread thread_;
};

// ---- Lane ------------------------------------------------------------------------------------

std::shared_ptr<Lane> Lane::open(std::unique_ptr<PresetStore> store, Budget step) {
    // The lane is counted before it is made, so its own close always has a count to lower.
    StoreThread::get().opened();
    return std::shared_ptr<Lane>(new Lane(std::move(store), step));
}

Lane::~Lane() = default;

// shared_from_this needs the lane to be owned by a shared_ptr, which open provides.
void Lane::post(std::unique_ptr<LaneTask> task) { StoreThread::get().post(shared_from_this(), std::move(task)); }

void Lane::close() { StoreThread::get().close(shared_from_this()); }

// ---- the store behind its lane -----------------------------------------------------------------

namespace {

class ThreadStore final : public PresetStore {
public:
    explicit ThreadStore(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}
    ThreadStore(const ThreadStore&) = delete;
    ThreadStore& operator=(const ThreadStore&) = delete;
    // Destroying the store closes its lane, and the store behind it then ends on the thread or
    // here.
    ~ThreadStore() override { lane_->close(); }

    // Each one-call method hands the lane a lambda that runs the same method on the store behind
    // it, capturing the arguments by reference.
    std::vector<Folder> tree() const override {
        return lane_->call([](PresetStore& s) { return s.tree(); });
    }
    std::optional<std::string> read(const PresetPath& path) const override {
        return lane_->call([&](PresetStore& s) { return s.read(path); });
    }
    Status write(const PresetPath& path, std::string_view text) override {
        return lane_->call([&](PresetStore& s) { return s.write(path, text); });
    }
    Status remove(const PresetPath& path) override {
        return lane_->call([&](PresetStore& s) { return s.remove(path); });
    }
    Status add_folder(std::string_view name) override {
        return lane_->call([&](PresetStore& s) { return s.add_folder(name); });
    }
    Status rename_folder(std::string_view old_name, std::string_view new_name) override {
        return lane_->call([&](PresetStore& s) { return s.rename_folder(old_name, new_name); });
    }
    Result<FolderLeft> remove_empty_folder(std::string_view name) override {
        return lane_->call([&](PresetStore& s) { return s.remove_empty_folder(name); });
    }
    // Asked at every drawing of the browser: the answer last read, read again there meanwhile.
    std::optional<std::string> problem() const override {
        // An answer is taken from a query that has ended, and a new query starts whenever none is
        // under way. The value returned therefore comes from an earlier query, and is empty until
        // the first one ends.
        if (asking_ && asking_->step(Budget::whole())) {
            problem_ = std::move(asking_->result());
            asking_.reset();
        }
        if (!asking_)
            asking_ = lane_->job<std::optional<std::string>>(
                [](PresetStore& s) { return one_step<std::optional<std::string>>([&s] { return s.problem(); }); });
        return problem_;
    }
    bool exists(const PresetPath& path) const override {
        return lane_->call([&](PresetStore& s) { return s.exists(path); });
    }
    Status rename(const PresetPath& path, std::string_view new_name) override {
        return lane_->call([&](PresetStore& s) { return s.rename(path, new_name); });
    }
    Status move_to(const PresetPath& path, std::optional<std::string_view> folder) override {
        return lane_->call([&](PresetStore& s) { return s.move_to(path, folder); });
    }
    Result<std::string> create_folder() override {
        return lane_->call([](PresetStore& s) { return s.create_folder(); });
    }
    std::optional<std::string> unreadable(const PresetPath& path) const override {
        return lane_->call([&](PresetStore& s) { return s.unreadable(path); });
    }
    Status write_new(const PresetPath& path, std::string_view text) override {
        return lane_->call([&](PresetStore& s) { return s.write_new(path, text); });
    }
    void begin_batch() override {
        lane_->call([](PresetStore& s) { s.begin_batch(); });
    }
    Status end_batch() override {
        return lane_->call([](PresetStore& s) { return s.end_batch(); });
    }
    Status hold_for_batch(const std::optional<std::string>& folder) override {
        return lane_->call([&](PresetStore& s) { return s.hold_for_batch(folder); });
    }
    Result<bool> step_batch(Stepper& stepper, bool all) override {
        return lane_->call([&](PresetStore& s) { return s.step_batch(stepper, all); });
    }
    ListedFolder list_folder(std::string_view name) const override {
        return lane_->call([&](PresetStore& s) { return s.list_folder(name); });
    }
    Result<FolderLeft> remove_listed_folder(const ListedFolder& listed) override {
        return lane_->call([&](PresetStore& s) { return s.remove_listed_folder(listed); });
    }
    std::optional<std::string> stamp(const std::optional<std::string>& folder) const override {
        return lane_->call([&](PresetStore& s) { return s.stamp(folder); });
    }
    Result<std::string> create_folder_among(const std::vector<std::string>& folders) override {
        return lane_->call([&](PresetStore& s) { return s.create_folder_among(folders); });
    }

    BoxedJob<std::vector<Folder>> tree_job() const override {
        return lane_->job<std::vector<Folder>>([](PresetStore& s) { return s.tree_job(); });
    }
    BoxedJob<ListedFolder> list_folder_job(std::string_view name) const override {
        // Job arguments are copied into the lambda, with the view turned into an owned string, so
        // they stay valid for the job built on the lane.
        return lane_->job<ListedFolder>([name = std::string(name)](PresetStore& s) { return s.list_folder_job(name); });
    }
    BoxedJob<Result<FolderLeft>> remove_listed_folder_job(const ListedFolder& listed) override {
        return lane_->job<Result<FolderLeft>>([listed](PresetStore& s) { return s.remove_listed_folder_job(listed); });
    }
    BoxedJob<Status> rename_folder_job(std::string_view old_name, std::string_view new_name) override {
        return lane_->job<Status>([from = std::string(old_name), to = std::string(new_name)](PresetStore& s) {
            return s.rename_folder_job(from, to);
        });
    }
    BoxedJob<std::vector<Folder>> folder_job(const std::optional<std::string>& folder) const override {
        return lane_->job<std::vector<Folder>>([folder](PresetStore& s) { return s.folder_job(folder); });
    }

    std::shared_ptr<Lane> lane() const override { return lane_; }

private:
    std::shared_ptr<Lane> lane_;
    // Mutable because problem() is const, yet it keeps its query and last answer between calls.
    mutable BoxedJob<std::optional<std::string>> asking_;
    mutable std::optional<std::string> problem_;
};

}  // namespace

// The store moves onto a new lane, and step is the budget each of its tasks gets per turn.
std::unique_ptr<PresetStore> on_store_thread(std::unique_ptr<PresetStore> store, Budget step) {
    return std::make_unique<ThreadStore>(Lane::open(std::move(store), step));
}

}  // namespace ondrel::presets
