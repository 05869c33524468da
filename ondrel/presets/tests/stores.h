#pragma once
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/preset_io.h"
#include "ondrel/presets/preset_store.h"

namespace ondrel_test {

// A shell command's exit status, its output left out.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A shell command's output, without its last line breaks.
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
        ::pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Entries under the store's private names anywhere under `root`: what a change left half done.
inline std::vector<std::string> private_names(const std::filesystem::path& root) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (ondrel::presets::folders::is_leftover(e.path().filename().string())) found.push_back(e.path().string());
    return found;
}

// An empty user store: in memory, or on disk in a fresh temporary folder that `dir` then owns.
inline std::unique_ptr<ondrel::presets::PresetStore> empty_store(std::optional<base::testing::TempDir>& dir,
                                                                 bool on_disk) {
    if (!on_disk) return std::make_unique<ondrel::presets::MemoryStore>();
    dir.emplace();
    return std::make_unique<ondrel::presets::DirStore>(dir->path() / "presets");
}

// A slow stand-in disk: what passes it waits while the test holds it. It also tells when and on
// which thread the store it stands in ended.
struct Gate {
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    std::size_t hold_after = 0;  // passes let through before `held` takes effect
    std::size_t waiting = 0;
    std::size_t passed = 0;
    bool ended = false;
    std::thread::id ended_on;

    void hold(std::size_t after = 0) {
        const std::lock_guard lock(m);
        held = true;
        hold_after = passed + after;
    }
    void release() {
        {
            const std::lock_guard lock(m);
            held = false;
        }
        changed.notify_all();
    }
    // A disk call: waits while held.
    void pass() {
        std::unique_lock lock(m);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return !held || passed < hold_after; });
        --waiting;
        ++passed;
        changed.notify_all();
    }
    // Told under the lock: the test may end the gate as soon as it sees this.
    void end() {
        const std::lock_guard lock(m);
        ended = true;
        ended_on = std::this_thread::get_id();
        changed.notify_all();
    }
    template <class P>
    void wait_for(P p) {
        std::unique_lock lock(m);
        changed.wait(lock, p);
    }
};

// A memory store that tests wrap: every call goes to `inner` unless the test overrides it to plant a
// fault (a failing write, a listed preset that cannot be read, a call back into the store).
struct OverMemory : ondrel::presets::PresetStore {
    using PresetPath = ondrel::presets::PresetPath;
    using Status = ondrel::presets::Status;
    std::vector<ondrel::presets::Folder> tree() const override { return inner.tree(); }
    std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
    Status write(const PresetPath& p, std::string_view t) override { return inner.write(p, t); }
    Status remove(const PresetPath& p) override { return inner.remove(p); }
    Status add_folder(std::string_view n) override { return inner.add_folder(n); }
    Status rename_folder(std::string_view a, std::string_view b) override { return inner.rename_folder(a, b); }
    ondrel::presets::Result<ondrel::presets::FolderLeft> remove_empty_folder(std::string_view n) override {
        return inner.remove_empty_folder(n);
    }
    ondrel::presets::MemoryStore inner;
};

// Any store with every call passed on, for tests that act between two of its calls (another
// program saving after a look and before the write).
struct Forwarding : ondrel::presets::PresetStore {
    using PresetPath = ondrel::presets::PresetPath;
    using Status = ondrel::presets::Status;
    explicit Forwarding(std::unique_ptr<PresetStore> store) : inner(std::move(store)) {}
    std::vector<ondrel::presets::Folder> tree() const override { return inner->tree(); }
    std::optional<std::string> read(const PresetPath& p) const override { return inner->read(p); }
    Status write(const PresetPath& p, std::string_view t) override { return inner->write(p, t); }
    Status remove(const PresetPath& p) override { return inner->remove(p); }
    Status add_folder(std::string_view n) override { return inner->add_folder(n); }
    Status rename_folder(std::string_view a, std::string_view b) override { return inner->rename_folder(a, b); }
    bool exists(const PresetPath& p) const override { return inner->exists(p); }
    Status rename(const PresetPath& p, std::string_view n) override { return inner->rename(p, n); }
    Status move_to(const PresetPath& p, std::optional<std::string_view> f) override { return inner->move_to(p, f); }
    ondrel::presets::Result<std::string> create_folder() override { return inner->create_folder(); }
    std::optional<std::string> unreadable(const PresetPath& p) const override { return inner->unreadable(p); }
    Status write_new(const PresetPath& p, std::string_view t) override { return inner->write_new(p, t); }
    void begin_batch() override { inner->begin_batch(); }
    Status end_batch() override { return inner->end_batch(); }
    ondrel::presets::Result<ondrel::presets::FolderLeft> remove_empty_folder(std::string_view n) override {
        return inner->remove_empty_folder(n);
    }
    ondrel::presets::ListedFolder list_folder(std::string_view n) const override { return inner->list_folder(n); }
    ondrel::presets::Result<ondrel::presets::FolderLeft> remove_listed_folder(
        const ondrel::presets::ListedFolder& listed) override {
        return inner->remove_listed_folder(listed);
    }
    std::unique_ptr<PresetStore> inner;
};

// What a store must still do on a file system without renames that never replace and without links
// (FUSE file systems), with `other` a second instance on the same root: saves, preset renames and
// moves, folder renames (a folder that holds presets by moving them one by one, since some of these
// file systems lose what a renamed folder holds), and a folder delete during which another
// instance's save is refused as busy rather than lost; never replacing anything.
inline void works_without_noreplace(ondrel::presets::DirStore& store, ondrel::presets::DirStore& other) {
    using ondrel::presets::FolderLeft;
    using ondrel::presets::PresetPath;
    using ondrel::presets::Result;
    const PresetPath alpha{"Alpha", "Pads"}, pad{"Pad", "Pads"};
    ASSERT_FALSE(store.write(alpha, "a"));
    EXPECT_FALSE(store.write_new(pad, "p"));
    EXPECT_EQ(store.write_new(pad, "q"), "a preset called \"Pads/Pad\" already exists");
    EXPECT_FALSE(store.rename(pad, "Pad 1"));
    EXPECT_EQ(store.rename({"Pad 1", "Pads"}, "Alpha"), "a preset called \"Pads/Alpha\" already exists");
    EXPECT_FALSE(store.move_to({"Pad 1", "Pads"}, std::nullopt));
    ASSERT_FALSE(store.add_folder("Keys"));
    EXPECT_EQ(store.rename_folder("Pads", "Keys"), "a folder called \"Keys\" already exists");
    EXPECT_FALSE(store.rename_folder("Pads", "Old Pads"));
    EXPECT_EQ(store.read({"Alpha", "Old Pads"}), "a");
    ASSERT_FALSE(store.add_folder("Empty"));
    EXPECT_FALSE(store.rename_folder("Empty", "Pads"));
    EXPECT_EQ(store.read({"Pad 1", std::nullopt}), "p");
    ASSERT_FALSE(store.write({"Pad", "Old Pads"}, "p"));
    const auto listed = store.list_folder("Old Pads");
    ondrel::presets::Status theirs;
    store.set_aside_hook([&](std::string_view preset) {
        if (preset == "Pad") theirs = other.write({"Pad", "Old Pads"}, "theirs");
    });
    EXPECT_EQ(store.remove_listed_folder(listed), (Result<FolderLeft>{FolderLeft{}}));
    store.set_aside_hook({});
    EXPECT_EQ(theirs,
              "Couldn't save “Old Pads/Pad”: the folder “Old Pads” is busy (another program is changing it), so "
              "nothing was changed; try again");
    std::vector<std::string> folders;
    for (const auto& f : other.tree()) folders.push_back(f.name.value_or(""));
    EXPECT_EQ(folders, (std::vector<std::string>{"", "Keys", "Pads"}));
    EXPECT_EQ(other.read({"Pad 1", std::nullopt}), "p");
}

// A stand-in for the file dialogs' exchange: hands the editor the events queued in it, in order.
struct QueuedIo final : ondrel::presets::PresetIo {
    std::deque<ondrel::presets::IoEvent> events;
    void export_(std::string_view, std::string) override {}
    void import() override {}
    std::optional<ondrel::presets::IoEvent> take_event() override {
        if (events.empty()) return std::nullopt;
        auto e = std::move(events.front());
        events.pop_front();
        return e;
    }
};

}  // namespace ondrel_test
