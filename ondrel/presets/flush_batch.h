#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel/presets/store_job.h"

// Writes whose names and flushes wait until a batch flushes them, so that many files can be written
// before the first flush and no name ever stands for bytes that are not on the disk. Main thread.
namespace ondrel::presets {

// Each file a batch writes stays under its private name, its write-back started, until a round
// flushes it (its data and its size: a folder's flush does not carry them on every file system),
// then gives each flushed file its name (never over anything; one whose flush failed is removed),
// then flushes each folder whose entries changed, before the batch reports. Only those: a flush
// never waits for what other programs write to the same disk. A round goes over steps, some items a
// step. The caller holds the folders' locks, so the private names stay its own, and keeps the
// folders open until nothing waits.
class FlushBatch {
public:
    // Asked before each flush, of a file (false) or a folder (true); a non-zero errno fails that
    // flush (tests).
    using Fault = std::function<int(bool folder)>;
    explicit FlushBatch(Fault fault = {}) : fault_(std::move(fault)) {}
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    // The file `temp` in the folder `dir_fd` is written, to be named `name` once flushed.
    void add(int dir_fd, std::string temp, std::string name);
    // The folder `dir_fd` gained an entry (a folder made in it): flushed with the next round's.
    void changed(int dir_fd);
    // Whether a file waits to be named `name` in `dir_fd`.
    bool waits_for(int dir_fd, std::string_view name) const;
    bool empty() const noexcept { return files_.empty() && changed_.empty() && round_files_ == 0 && !in_round_; }
    // Flushes and names all that waits. 0, or the first errno met (every file is still tried).
    [[nodiscard]] int flush();
    // At a step boundary: goes on with the round, some items of `stepper`, beginning one when
    // anything waits. True once nothing waits; `err` gets the first errno of a round that ended.
    bool flush_some(Stepper& stepper, int& err);

private:
    struct Written {
        int dir;
        std::string temp, name;
        int err = 0;
    };
    enum class Phase { Files, Names, Folders };
    bool next_item();
    int end_round();
    int flush_with_fault(bool folder, int fd_or_dir, const std::string* temp);

    Fault fault_;
    std::vector<Written> files_;  // oldest first; [0, round_files_) are in the round
    std::vector<int> changed_;    // folders that gained an entry, for the next round
    std::vector<int> folders_;    // the round's folders to flush
    std::size_t round_files_ = 0;
    std::size_t at_ = 0;  // the round's next item in its phase
    Phase phase_ = Phase::Files;
    bool in_round_ = false;
    int failed_ = 0;  // the round's first errno
};

}  // namespace ondrel::presets
