// What the folder store tells a reader that keeps a picture of it: each folder's stamp, and one
// folder's presets read in steps.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "ondrel/presets/dir_parts.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/folder_locks.h"

namespace ondrel::presets {

namespace {

using namespace dir_parts;

// Coarser than any file system's own rounding of the times a change sets (FAT keeps two seconds).
constexpr std::int64_t SETTLED_NS = 2'000'000'000;

std::int64_t ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The root's presets and then its folders' names, or one folder's presets, some entries a step.
class FolderJob final : public Job<std::vector<Folder>> {
public:
    FolderJob(Fd root_fd, std::optional<std::string> folder)
        : root_fd_(std::move(root_fd)), folder_(std::move(folder)) {
        if (folder_) dir_fd_ = folders::open_dir(root_fd_.get(), folder_->c_str());
        if (!folder_ || dir_fd_) reader_.emplace(folder_ ? dir_fd_.get() : root_fd_.get(), !folder_);
    }

    bool step(Budget budget) override {
        if (done()) return true;
        // A folder that cannot be opened is no longer there as one.
        if (!reader_) return finish({});
        Stepper stepper(budget);
        if (!reader_->done()) {
            if (!reader_->read(stepper)) return false;
            out_.push_back(Folder{std::move(reader_->names()), folder_});
            if (folder_) return finish(std::move(out_));
            entries_.emplace(folders::open_dir(root_fd_.get(), "."));
        }
        while (stepper.more()) {
            const auto entry = entries_->next();
            if (!entry) {
                std::vector<std::string> names;
                for (auto& f : out_)
                    if (f.name) names.push_back(std::move(*f.name));
                sort_names(names);
                out_.resize(1);
                for (auto& n : names) out_.push_back(Folder{{}, std::move(n)});
                return finish(std::move(out_));
            }
            if (entry->second == folders::Kind::Dir && folders::listable_folder(entry->first))
                out_.push_back(Folder{{}, std::string(entry->first)});
        }
        return false;
    }
    Progress progress() const override { return {done() ? 1u : 0u, 1}; }

private:
    Fd root_fd_, dir_fd_;
    std::optional<std::string> folder_;
    std::optional<PresetReader> reader_;
    std::optional<folders::Entries> entries_;
    std::vector<Folder> out_;
};

}  // namespace

std::optional<std::string> DirStore::stamp(const std::optional<std::string>& folder) const {
    if (folder && !folders::listable_folder(*folder)) return std::nullopt;
    // The preset folder is opened anew for its own stamp, which a look asks first, and its folders
    // are looked up by name in it: no path is made or walked per folder. The root may be a link;
    // nothing inside it is followed.
    if (!folder || !stamp_root_) {
        Fd root = open_root(root_);
        const int err = errno;
        stamp_root_ = std::move(root);
        if (!stamp_root_)
            return err == ENOENT    ? std::optional<std::string>("none")
                   : err == ENOTDIR ? std::optional<std::string>("not a folder")
                                    : std::nullopt;
    }
    struct stat st {};
    if ((folder ? ::fstatat(stamp_root_.get(), folder->c_str(), &st, AT_SYMLINK_NOFOLLOW)
                : ::fstat(stamp_root_.get(), &st)) != 0)
        return errno == ENOENT ? std::optional<std::string>("none") : std::nullopt;
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Every change of what the folder lists sets its modification time anew: once that is settled,
    // the next change cannot leave it as it is.
    if (ns(now) - ns(st.st_mtim) < SETTLED_NS) return std::nullopt;
    // Compared, never shown: the numbers' bytes as they are.
    const std::int64_t token[] = {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                                  ns(st.st_mtim), ns(st.st_ctim)};
    return std::string(reinterpret_cast<const char*>(token), sizeof token);
}

BoxedJob<std::vector<Folder>> DirStore::folder_job(const std::optional<std::string>& folder) const {
    Fd root_fd = open_root(root_);
    if (!root_fd || (folder && !folders::listable_folder(*folder)))
        return ended(folder ? std::vector<Folder>{} : std::vector<Folder>{Folder{}});
    return std::make_unique<FolderJob>(std::move(root_fd), folder);
}

}  // namespace ondrel::presets
