/*
 * Keeps a main-thread copy of every folder's preset names, read from a PresetStore in budgeted
 * steps so that no single tick reads the whole store. Read directly, look compares each folder's
 * stamp with the one recorded before its last read and queues the changed folders. step then takes
 * queued folders one at a time: it starts a folder job, runs it and lower-cases the names, and
 * commit swaps in new shared lists and bumps the version. When the store lives on the store
 * thread, a second picture there does this work inside one SyncJob per look, and this one copies
 * its folders, version and flags once the job ends.
 */
#include "ondrel/presets/store_picture.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "ondrel/presets/store_thread.h"

namespace ondrel::presets {

namespace {

// One shared empty list for folders not yet read, so a new entry needs no allocation.
const std::shared_ptr<const std::vector<std::string>>& no_names() {
    static const auto none = std::make_shared<const std::vector<std::string>>();
    return none;
}

}  // namespace

// A look, and the reading of what it found changed, to their end.
class SyncJob final : public Job<StorePicture::Read> {
public:
    explicit SyncJob(std::shared_ptr<StorePicture> picture) : picture_(std::move(picture)) {}

    // The look happens once, on the first step; after that, each step spends its budget on the
    // reading of the picture there. A cancel drops that reading, so no folder job is held, and
    // ends with an empty Read.
    bool step(Budget budget) override {
        if (cancelled()) {
            picture_->drop_reading();
            return finish({});
        }
        if (!looked_) {
            true_now_ = picture_->look();
            looked_ = true;
        }
        if (!picture_->step(budget)) return false;
        // Folders are handed over as shared pointers to lists that are never changed, not as
        // copies of the names.
        return finish({picture_->folders(), picture_->version(), picture_->read_once(), true_now_});
    }
    Progress progress() const override { return {}; }

private:
    std::shared_ptr<StorePicture> picture_;
    bool looked_ = false;
    bool true_now_ = false;
};

// The private constructor runs first, so folders_ already holds the root entry before keep_ is
// set.
StorePicture::StorePicture(SharedStore store) : StorePicture() {
    keep_ = std::move(store);
    // Made here, touched there only: its first job gives it the store.
    if (keep_.lane()) there_ = std::shared_ptr<StorePicture>(new StorePicture());
}

// The root entry is always first and is never erased, so took can rely on folders_.front() being
// the root.
StorePicture::StorePicture() { folders_.push_back(Pictured{std::nullopt, no_names(), no_names()}); }

bool StorePicture::synced() {
    if (!syncing_) {
        // The lane builds the job on the store thread, binding the picture there to the store it
        // runs on before the job's first step.
        syncing_ = keep_.lane()->job<Read>([there = there_](PresetStore& store) {
            there->bound_ = &store;
            return std::make_unique<SyncJob>(there);
        });
    }
    if (!syncing_->step(Budget::whole())) return false;
    Read read = std::move(syncing_->result());
    syncing_.reset();
    // Handed over after the change, the next reading runs after it.
    if (std::exchange(stale_, false)) return synced();
    // Folders are taken only when the version there moved, so lists already held here keep their
    // identity; version_ then mirrors the counter of the picture there.
    if (read.version != version_) folders_ = std::move(read.folders);
    version_ = read.version;
    read_once_ = read.read_once;
    true_now_ = read.true_now;
    return true;
}

// reading_ is left as it was; it is only used again after the next queued folder replaces it.
void StorePicture::drop_reading() {
    job_.reset();
    lowering_.reset();
    lower_.clear();
    todo_.clear();
}

// The root, which has no name, is left out.
std::vector<std::string> StorePicture::folder_names() const {
    std::vector<std::string> names;
    for (const auto& f : folders_)
        if (f.name) names.push_back(*f.name);
    return names;
}

std::vector<Folder> StorePicture::tree() const {
    std::vector<Folder> tree;
    // Each Folder gets its own copy of the names list.
    for (const auto& f : folders_) tree.push_back(Folder{*f.presets, f.name});
    return tree;
}

void StorePicture::want(const std::optional<std::string>& folder) {
    // A folder already queued is not queued twice, wherever it sits in the queue.
    if (std::find(todo_.begin(), todo_.end(), folder) == todo_.end()) todo_.push_back(folder);
}

bool StorePicture::look() {
    // Over the store thread, until the first whole read arrives this reports whether that reading
    // found the store true. After that it answers true at once and keeps one look running there,
    // starting the next as soon as one ends.
    if (there_) {
        const bool ended = synced();
        if (!read_once_) return ended && true_now_;
        // Ended here: the next look goes out for the ticks to take.
        if (ended) (void)synced();
        return true;
    }
    if (!read_once_) {
        // Before the first whole read only the root is queued; its listing then queues each folder
        // through took.
        if (!reading()) want(std::nullopt);
        return false;
    }
    // Stamps are not compared while a reading is under way, so a half-read picture is never
    // reported as true.
    if (reading()) return false;
    for (const auto& f : folders_) {
        const auto now = store().stamp(f.name);
        const auto then = stamps_.find(f.name);
        // A folder is queued when its stamp is absent now, was never recorded, or differs. A
        // folder the store gives no stamp for is therefore read again at every look.
        if (!now || then == stamps_.end() || then->second != now) want(f.name);
    }
    return todo_.empty();
}

bool StorePicture::step(Budget budget) {
    // There is no reading here over the store thread: a step only advances the SyncJob, and
    // answers true when none is under way.
    if (there_) return !syncing_ || synced();
    Stepper stepper(budget);
    // Each pass is one budget item: a lower-cased name, a step of the folder job, or the start of
    // the next queued read. The first item always goes, so every step makes progress.
    while (reading()) {
        if (!stepper.more()) return false;
        if (lowering_) {
            // Lower-cased for the browser's search here, some names a step, not in a keystroke.
            while (lower_.size() < lowering_->size()) {
                lower_.push_back(base::to_lower((*lowering_)[lower_.size()]));
                if (!stepper.more()) return false;
            }
            commit();
        } else if (job_) {
            // The folder job gets only what is left of this step's budget, so it shares one budget
            // with the lowering.
            if (!job_->step(stepper.rest())) return false;
            auto read = std::move(job_->result());
            job_.reset();
            took(std::move(read));
        } else {
            reading_ = std::move(todo_.front());
            todo_.pop_front();
            // Taken before the read: a change while it reads shows at the next look.
            stamp_ = store().stamp(reading_);
            job_ = store().folder_job(reading_);
        }
    }
    // read_once_ becomes true when the root's read is first committed, because only commit records
    // a stamp.
    read_once_ = read_once_ || stamps_.contains(std::nullopt);
    return true;
}

void StorePicture::took(std::vector<Folder> read) {
    const auto at = [&](const std::optional<std::string>& name) {
        return std::find_if(folders_.begin(), folders_.end(), [&](const Pictured& f) { return f.name == name; });
    };
    // A folder read that lists nothing means the folder is gone. If a root read has already
    // dropped it, its read is simply discarded.
    if (reading_ && read.empty()) {
        // Gone as a folder: the root's listing shows what stands there now.
        if (const auto it = at(reading_); it != folders_.end()) {
            folders_.erase(it);
            stamps_.erase(reading_);
            ++version_;
            want(std::nullopt);
        }
        return;
    }
    if (!reading_) {
        // An empty root read stands for a root with no presets and no folders. Otherwise read[0]
        // is the root's own listing and each later entry is one folder.
        if (read.empty()) read.push_back(Folder{});
        // Folders already pictured move over with their lists; new ones get empty lists and are
        // queued. Example: a picture of root, A, B and a listing of A, C give root, A, C. C is
        // queued, B's stamp is dropped, and version_ is bumped because the names differ though the
        // count is the same.
        std::vector<Pictured> next{folders_.front()};
        for (std::size_t i = 1; i < read.size(); ++i) {
            auto& name = read[i].name;
            if (const auto it = at(name); it != folders_.end()) {
                next.push_back(std::move(*it));
            } else {
                want(name);
                next.push_back(Pictured{std::move(name), no_names(), no_names()});
            }
        }
        // Stamps and queued reads of folders no longer listed are dropped; the root's entries,
        // with no name, always stay.
        std::erase_if(stamps_, [&](const auto& s) {
            return s.first &&
                   std::none_of(next.begin(), next.end(), [&](const Pictured& f) { return f.name == s.first; });
        });
        std::erase_if(todo_, [&](const auto& t) {
            return t && std::none_of(next.begin(), next.end(), [&](const Pictured& f) { return f.name == t; });
        });
        if (next.size() != folders_.size() ||
            !std::equal(next.begin(), next.end(), folders_.begin(),
                        [](const Pictured& a, const Pictured& b) { return a.name == b.name; }))
            ++version_;
        folders_ = std::move(next);
    }
    // For a root read these are the root's names, for a folder read the folder's own; lowering
    // begins with the next item.
    lowering_ = std::move(read.front().presets);
    lower_.clear();
    lower_.reserve(lowering_->size());
}

// The stamp is recorded only for a folder still pictured. A folder dropped by a root read
// meanwhile stays unrecorded, and its names are discarded.
void StorePicture::commit() {
    const auto it =
        std::find_if(folders_.begin(), folders_.end(), [&](const Pictured& f) { return f.name == reading_; });
    if (it != folders_.end()) {
        stamps_[reading_] = stamp_;
        // Read again unchanged (a look that could not tell): holders of the lists keep them.
        if (*it->presets != *lowering_) {
            it->presets = std::make_shared<const std::vector<std::string>>(std::move(*lowering_));
            it->lower = std::make_shared<const std::vector<std::string>>(std::move(lower_));
            ++version_;
        }
    }
    lowering_.reset();
    lower_.clear();
}

}  // namespace ondrel::presets
