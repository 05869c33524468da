#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_job.h"

// One reader's picture of a store: every folder's presets as last read, read in steps and read
// again where the store's stamps say a folder changed. What a click needs of the whole store (the
// stepping order, the folder names, the browser's lists) is taken from here, never from a whole
// read within the click. Main thread only.
namespace ondrel::presets {

class StorePicture {
public:
    // One folder as last read. Its lists are shared, never changed: a folder read again gets new
    // ones, so a holder of the old ones can tell.
    struct Pictured {
        std::optional<std::string> name;                          // none: the root
        std::shared_ptr<const std::vector<std::string>> presets;  // sort_names order
        std::shared_ptr<const std::vector<std::string>> lower;    // each one's name in lower case
    };

    // Over a store put on the store thread, the reading runs there, a look and what it found
    // changed read to their end in one job; the picture here takes what it read once it ended.
    explicit StorePicture(SharedStore store);

    // Whether the picture is true to the store now, by each folder's stamp; where it is not, what
    // changed is read from the next step on. Before the first whole read it never is. Read on the
    // store thread, it is once read: a click takes it as last read (looked at again about once a
    // second and at every click), and what the look there finds comes at a later tick.
    bool look();
    // One step of the reading under way within `budget`; true when nothing is being read.
    bool step(Budget budget);
    // Read on the store thread, the picture is being read only until its first read ended: after, a
    // look there goes on behind the picture as last read.
    bool reading() const noexcept {
        if (there_) return syncing_ && !read_once_;
        return job_ || lowering_ || !todo_.empty();
    }
    // The store has been read whole at least once.
    bool read_once() const noexcept { return read_once_; }

    // The root first, then every folder in sort_names order.
    const std::vector<Pictured>& folders() const noexcept { return folders_; }
    // Changes whenever `folders` does.
    std::uint64_t version() const noexcept { return version_; }
    std::vector<std::string> folder_names() const;
    // The picture in the store's own form.
    std::vector<Folder> tree() const;

    // Drops a reading under way (its job stopped), so nothing of the store is held.
    void drop_reading();
    // A change of the store was handed to the store thread from here: a reading there under way may
    // have read before the change was made, so what it read is not taken, and the store is looked at
    // again after the change.
    void changing() noexcept {
        if (there_ && syncing_) stale_ = true;
    }

    // What a reading on the store thread hands over.
    struct Read {
        std::vector<Pictured> folders;
        std::uint64_t version = 0;
        bool read_once = false;
        bool true_now = false;  // its look found nothing to read
    };

private:
    void want(const std::optional<std::string>& folder);
    // A read ended: the root's renews the list of folders, a folder's its presets.
    void took(std::vector<Folder> read);
    void commit();

    StorePicture();
    // A look and its reading, to their end, on the store thread; true once it ended.
    bool synced();
    PresetStore& store() { return bound_ != nullptr ? *bound_ : keep_; }

    SharedStore keep_;
    PresetStore* bound_ = nullptr;  // the picture read on the store thread: the store there
    // Over a store on the store thread: the picture read there (touched only there), and its reading.
    std::shared_ptr<StorePicture> there_;
    BoxedJob<Read> syncing_;
    bool stale_ = false;  // syncing_ may have read before a change handed over since it began
    bool true_now_ = false;
    std::vector<Pictured> folders_;
    std::map<std::optional<std::string>, std::optional<std::string>> stamps_;  // as each folder was read
    std::deque<std::optional<std::string>> todo_;
    BoxedJob<std::vector<Folder>> job_;
    std::optional<std::string> reading_;  // the folder job_ reads
    std::optional<std::string> stamp_;    // its stamp before the read began
    // A folder read, its names being lower-cased some a step.
    std::optional<std::vector<std::string>> lowering_;
    std::vector<std::string> lower_;
    std::uint64_t version_ = 0;
    bool read_once_ = false;
};

}  // namespace ondrel::presets
