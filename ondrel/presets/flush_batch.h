#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel/presets/store_job.h"

// Writes whose names and flushes wait until a batch flushes them, so that many files can be written
// before the first flush and no name ever stands for bytes that are not on the disk. The batch is
// touched by one thread only (the store's); its flush calls alone run on threads of its own.
namespace ondrel::presets {

// Each file a batch writes stays under its private name, its write-back started, until its flush
// (its data and its size: a folder's flush does not carry them on every file system) returns. The
// flushes are handed to a few threads of the batch's own as the files are written, so that several
// are under way at once, each thread opening the file it flushes. A round names each file
// of the round as its own flush returns (never over anything; one whose flush failed is removed),
// then flushes each folder whose entries changed, before the batch reports. Only those: a flush
// never waits for what other programs write to the same disk. A round goes over steps, some items
// a step, and a step waits for a flush no longer than its budget. The caller holds the folders'
// locks, so the private names stay its own, and keeps the folders open until nothing waits and
// while the batch lives.
class FlushBatch {
public:
    // Asked before each flush, on the thread that makes it (several may ask at once), of a file
    // (the name it is to take) or of a folder (true, no name); a non-zero errno fails that flush
    // (tests).
    using Fault = std::function<int(bool folder, std::string_view name)>;
    explicit FlushBatch(Fault fault = {});
    // Waits for the flushes under way, hands out no more and ends the batch's threads; names nothing.
    ~FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    // The file `temp` in the folder `dir_fd` is written, to be named `name` once flushed.
    void add(int dir_fd, std::string temp, std::string name);
    // The folder `dir_fd` gained an entry (a folder made in it): flushed with the next round's.
    void changed(int dir_fd);
    // Whether a file waits to be named `name` in `dir_fd`.
    bool waits_for(int dir_fd, std::string_view name) const;
    bool empty() const noexcept { return files_.empty() && changed_.empty() && !in_round_; }
    // Flushes and names all that waits. 0, or the first errno met (every file is still tried).
    [[nodiscard]] int flush();
    // At a step boundary: goes on with the round, some items of `stepper`, beginning one when
    // anything waits. True once nothing waits; `err` gets the first errno of a round that ended.
    bool flush_some(Stepper& stepper, int& err);

private:
    class Flushers;
    struct Written {
        int dir;
        std::string temp, name;
        int err = 0;
    };
    enum class Phase { Files, Folders };
    bool go_on(Stepper& stepper);
    int end_round();
    void hand_out();
    bool take_returned(Stepper* waiting);
    void name(std::uint64_t id);
    void flush_folders();
    Flushers& flushers();
    int note(int err) {
        if (err != 0 && failed_ == 0) failed_ = err;
        return err;
    }

    Fault fault_;
    std::deque<Written> files_;         // oldest first, numbered from first_
    std::uint64_t first_ = 0;           // the number of files_[0]
    std::uint64_t next_ = 0;            // the next file whose flush is to be handed out
    std::vector<std::uint64_t> ready_;  // files whose flush returned, not yet named, as they returned
    std::vector<int> changed_;          // folders that gained an entry, for the next round
    std::vector<int> folders_;          // the round's folders to flush
    std::size_t round_files_ = 0;       // files_[0, round_files_) are in the round
    std::size_t named_ = 0;             // of them, named or removed
    std::size_t under_way_ = 0;         // flushes handed out, not yet taken back
    std::size_t folders_left_ = 0;      // the round's folder flushes not yet returned
    Phase phase_ = Phase::Files;
    bool in_round_ = false;
    int failed_ = 0;  // the round's first errno
    std::unique_ptr<Flushers> flushers_;
};

}  // namespace ondrel::presets
