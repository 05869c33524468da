#include "ondrel/presets/flush_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ondrel/presets/file_io.h"

namespace ondrel::presets {

namespace {

// Flushes the file `temp` in `dir_fd`, which the caller's lock keeps its own: 0 or an errno. Some
// file systems cannot flush a file and say so; it is as safe as they make it.
int flush_file(int dir_fd, const std::string& temp) {
    const Fd fd(
        retried([&] { return ::openat(dir_fd, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd) return errno;
    if (retried([&] { return ::fdatasync(fd.get()); }) == 0) return 0;
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

}  // namespace

void FlushBatch::add(int dir_fd, std::string temp, std::string name) {
    files_.push_back({dir_fd, std::move(temp), std::move(name)});
}

void FlushBatch::changed(int dir_fd) {
    if (std::find(changed_.begin(), changed_.end(), dir_fd) == changed_.end()) changed_.push_back(dir_fd);
}

bool FlushBatch::waits_for(int dir_fd, std::string_view name) const {
    return std::any_of(files_.begin(), files_.end(),
                       [&](const Written& w) { return w.dir == dir_fd && w.name == name; });
}

// A signal that interrupts a flush is no error of the disk: the flush is tried again.
int FlushBatch::flush_with_fault(bool folder, int dir_fd, const std::string* temp) {
    for (;;) {
        int err = fault_ ? fault_(folder) : 0;
        if (err == 0) err = folder ? flush_folder(dir_fd) : flush_file(dir_fd, *temp);
        if (err != EINTR) return err;
    }
}

// One item of the round: a file flushed, a file named, or a folder flushed. False once the round
// has no item left.
bool FlushBatch::next_item() {
    const auto note = [&](int err) {
        if (err != 0 && failed_ == 0) failed_ = err;
        return err;
    };
    if (phase_ == Phase::Files) {
        if (at_ < round_files_) {
            Written& file = files_[at_++];
            file.err = note(flush_with_fault(false, file.dir, &file.temp));
            return true;
        }
        phase_ = Phase::Names;
        at_ = 0;
    }
    if (phase_ == Phase::Names) {
        if (at_ < round_files_) {
            Written& file = files_[at_++];
            if (file.err == 0) file.err = note(rename_noreplace_at(file.dir, file.temp, file.dir, file.name));
            if (file.err != 0) ::unlinkat(file.dir, file.temp.c_str(), 0);
            if (std::find(folders_.begin(), folders_.end(), file.dir) == folders_.end()) folders_.push_back(file.dir);
            return true;
        }
        // The folders that hold the new names first, then those that hold new folders.
        for (const int dir : changed_)
            if (std::find(folders_.begin(), folders_.end(), dir) == folders_.end()) folders_.push_back(dir);
        changed_.clear();
        phase_ = Phase::Folders;
        at_ = 0;
    }
    if (at_ < folders_.size()) {
        note(flush_with_fault(true, folders_[at_++], nullptr));
        return true;
    }
    return false;
}

int FlushBatch::end_round() {
    files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(round_files_));
    round_files_ = at_ = 0;
    folders_.clear();
    phase_ = Phase::Files;
    in_round_ = false;
    return std::exchange(failed_, 0);
}

int FlushBatch::flush() {
    int first = 0;
    while (!files_.empty() || !changed_.empty() || in_round_) {
        if (!in_round_) {
            in_round_ = true;
            round_files_ = files_.size();
        }
        while (next_item()) {
        }
        if (const int err = end_round(); err != 0 && first == 0) first = err;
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
        bool more = true;
        while (stepper.more() && (more = next_item())) {
        }
        if (more) return false;
        if ((err = end_round()) != 0) return files_.empty() && changed_.empty();
    }
}

}  // namespace ondrel::presets
