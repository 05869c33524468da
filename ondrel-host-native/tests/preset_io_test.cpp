/*
 * Tests the native preset exchange: the dialog requests it builds for export and import, and how
 * NativePresetIo turns a finished dialog into events and written files. A scripted Dialogs starter
 * stands in for the file dialog, so each test opens a request, finishes it with a chosen outcome,
 * then drains the one event through take. Exports are checked down to the bytes on disk, including
 * symlinks, permissions, a folder the writer may not enter and a full file system. The last test
 * runs a stub dialog program to check that dropping the exchange ends its process and threads.
 */
#include "ondrel-host-native/preset_io.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "platform/dialogs/tests/support.h"

namespace {

using namespace ondrel_host_native::preset_io;
namespace fd = file_dialogs;
namespace fs = std::filesystem;
using Kind = IoEvent::Kind;

// Dialogs that finish when the test says so; every request is recorded.
struct Dialogs {
    // Shared between the test and one Fake; an empty outcome means the dialog is still open.
    struct State {
        std::optional<fd::Outcome> outcome;
    };
    struct Fake final : fd::Dialog {
        explicit Fake(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::optional<fd::Outcome> poll() override { return state->outcome; }
        std::shared_ptr<State> state;
    };

    // Each call records its request and gives the new dialog a fresh State. The lambda captures
    // this, so Dialogs must outlive the NativePresetIo it feeds.
    Starter starter() {
        return [this](const fd::Request& r) {
            requests.push_back(r);
            states.push_back(std::make_shared<State>());
            return std::make_unique<Fake>(states.back());
        };
    }
    // Finishes only the most recently started dialog; at least one request must have been made.
    void finish(fd::Outcome o) { states.back()->outcome = std::move(o); }

    std::vector<fd::Request> requests;
    std::vector<std::shared_ptr<State>> states;
};

// Reads the whole file as bytes; a file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The next event as the editor ends it: an export's write run to its end.
std::optional<std::pair<Kind, std::string>> take(NativePresetIo& io) {
    auto e = io.take_event();
    if (!e) return std::nullopt;
    if (e->kind != Kind::Writing) return std::pair{e->kind, e->text};
    // The write is run here, as the editor would run it. A failure becomes a Failed pair with its
    // export_failed notice, and success becomes Exported with the event's text, which the tests
    // expect to be the chosen file's name.
    if (auto failed = ondrel::presets::run(*e->write))
        return std::pair{Kind::Failed, ondrel::presets::export_failed(*failed)};
    return std::pair{Kind::Exported, e->text};
}

TEST(PresetIo, TitlesAndFilters) {
    struct Case {
        const char* name;
        const char* title;
        const char* filter;
        std::vector<std::string> ext;
    };
    // The ".presetbank" ending picks the library filter only in lower case, so "All.PresetBank"
    // gets the plain preset filter.
    const Case cases[] = {
        {"Pad.preset", "Export Preset", "Preset", {"preset"}},
        {"User presets.presetbank", "Export User Presets", "Preset library", {"presetbank"}},
        {"All.PresetBank", "Export Preset", "Preset", {"preset"}},
        {"noextension", "Export Preset", "Preset", {"preset"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = export_request(c.name, 42);
        EXPECT_EQ(r.mode, fd::Mode::Save);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.parent, 42u);
        EXPECT_EQ(r.suggested_name, c.name);
        EXPECT_EQ(r.filter.name, c.filter);
        EXPECT_EQ(r.filter.extensions, c.ext);
    }
    const auto r = import_request(42);
    EXPECT_EQ(r.mode, fd::Mode::Open);
    EXPECT_EQ(r.title, "Import Presets");
    EXPECT_EQ(r.suggested_name, std::nullopt);
    EXPECT_EQ(r.filter.name, "Preset or library");
    EXPECT_EQ(r.filter.extensions, (std::vector<std::string>{"preset", "presetbank"}));
}

TEST(PresetIo, OneRequestAtATimeAndEventsInOrder) {
    base::testing::TempDir tmp;
    Dialogs dialogs;
    NativePresetIo io(7, dialogs.starter());
    // With a dialog already open, the second export and the import start no dialog. They are
    // dropped rather than queued: after the first one finishes, no further event comes and the
    // request count stays at 1 until the next explicit import.
    io.export_("Pad.preset", "first\n");
    io.export_("Other.preset", "second\n");
    io.import();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(io.is_open());
    // No event is given out while the dialog is still open.
    EXPECT_FALSE(io.take_event());  // still open

    const fs::path target = tmp.path() / "Pad.preset";
    dialogs.finish(fd::Chosen{target.string()});
    EXPECT_EQ(take(io), (std::pair{Kind::Exported, std::string("Pad.preset")}));
    EXPECT_EQ(slurp(target), "first\n");
    EXPECT_FALSE(io.is_open());
    EXPECT_FALSE(io.take_event());

    io.import();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    dialogs.finish(fd::Cancelled{});
    EXPECT_FALSE(io.take_event());  // a cancel makes no event
    EXPECT_FALSE(io.is_open());

    // An import hands the editor the picked path, which reads it in steps.
    io.import();
    dialogs.finish(fd::Chosen{target.string()});
    // An import gives out only the full picked path; reading the file is left to the editor.
    EXPECT_EQ(take(io), (std::pair{Kind::Picked, target.string()}));
    EXPECT_EQ(dialogs.requests.size(), 3u);
}

TEST(PresetIo, FailuresBecomeNotices) {
    base::testing::TempDir tmp;
    Dialogs dialogs;
    NativePresetIo io(7, dialogs.starter());
    // Import failures don't come from the exchange; only the shown text names the file. An empty
    // string comes back when no event arrives.
    const auto shown_for_import = [&](const fs::path& p) {
        io.import();
        dialogs.finish(fd::Chosen{p.string()});
        const auto e = io.take_event();
        EXPECT_TRUE(e && e->kind == Kind::Picked && e->text == p.string());
        return e ? e->shown : "";
    };
    const auto export_to = [&](const fs::path& p) {
        io.export_("Pad.preset", "text\n");
        dialogs.finish(fd::Chosen{p.string()});
        return take(io);
    };
    // A regular file, so a path that goes through it as a folder fails with "Not a directory".
    std::ofstream(tmp.path() / "bad.preset", std::ios::binary) << "a\xFF";
    // A folder with a preset name, so the export meets something that is not a regular file.
    fs::create_directories(tmp.path() / "dir.preset");

    using P = std::pair<Kind, std::string>;
    // An import's failures, which the editor meets as it reads, name the picked file alike.
    EXPECT_EQ(shown_for_import(tmp.path() / "missing.preset"), "\u201cmissing.preset\u201d");
    // The expected notice shows the name's byte that can't be read as text as U+FFFD.
    EXPECT_EQ(shown_for_import(tmp.path() / "Caf\xe9.preset"), "\u201cCaf\uFFFD.preset\u201d");
    EXPECT_EQ(export_to(tmp.path() / "dir.preset"),
              (P{Kind::Failed, "Couldn't export: \u201cdir.preset\u201d: not a regular file; nothing was changed"}));
    // The notice quotes only the last part of the path, with the system's error text.
    EXPECT_EQ(export_to(tmp.path() / "bad.preset" / "x.preset"),
              (P{Kind::Failed, "Couldn't export: \u201cx.preset\u201d: Not a directory; nothing was changed"}));
    // A file name no file system holds, as a dialog may still answer it: the notice quotes its start.
    EXPECT_EQ(export_to(tmp.path() / std::string(900'000, 'n')),
              (P{Kind::Failed, "Couldn't export: \u201c" + std::string(256, 'n') +
                                   "\u2026\u201d: File name too long; nothing was changed"}));

    // A dialog failure is reported with the action's prefix and no file name.
    io.export_("Pad.preset", "text\n");
    dialogs.finish(fd::Failed{"no file dialog is available"});
    EXPECT_EQ(take(io), (P{Kind::Failed, "Couldn't export: no file dialog is available"}));
    io.import();
    dialogs.finish(fd::Failed{"no file dialog is available"});
    EXPECT_EQ(take(io), (P{Kind::Failed, "Couldn't import: no file dialog is available"}));
}

// The chosen file itself gets the text: what the user picked stays what it was.
TEST(PresetIo, ExportWritesTheChosenFileItself) {
    base::testing::TempDir tmp;
    // Group and others may pass through this folder, so the thread acting as the nobody user below
    // can still reach "locked".
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    Dialogs dialogs;
    NativePresetIo io(7, dialogs.starter());
    using P = std::pair<Kind, std::string>;
    const auto export_to = [&](const fs::path& p) {
        io.export_("Pad.preset", "text\n");
        dialogs.finish(fd::Chosen{p.string()});
        return take(io);
    };
    // Keeps only the permission bits, so file type and other flags don't affect the comparison.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };

    // A link stays a link and its target gets the text; a dangling one makes its target.
    fs::create_directories(tmp.path() / "real");
    std::ofstream(tmp.path() / "real" / "Target.preset") << "an old and longer text\n";
    // The relative target is resolved from the link's own folder, tmp.
    fs::create_symlink("real/Target.preset", tmp.path() / "Link.preset");
    // Its target does not exist yet, so the export must create real/New.preset.
    fs::create_symlink("real/New.preset", tmp.path() / "Dangling.preset");
    EXPECT_EQ(export_to(tmp.path() / "Link.preset"), (P{Kind::Exported, "Link.preset"}));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "Link.preset"));
    EXPECT_EQ(slurp(tmp.path() / "real" / "Target.preset"), "text\n");
    EXPECT_EQ(export_to(tmp.path() / "Dangling.preset"), (P{Kind::Exported, "Dangling.preset"}));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "Dangling.preset"));
    EXPECT_EQ(slurp(tmp.path() / "real" / "New.preset"), "text\n");

    // A private file stays private.
    std::ofstream(tmp.path() / "Private.preset") << "old";
    // Owner read and write only; the export must keep exactly this mode.
    fs::permissions(tmp.path() / "Private.preset", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(export_to(tmp.path() / "Private.preset"), (P{Kind::Exported, "Private.preset"}));
    EXPECT_EQ(slurp(tmp.path() / "Private.preset"), "text\n");
    EXPECT_EQ(mode(tmp.path() / "Private.preset"), fs::perms::owner_read | fs::perms::owner_write);

    // A writable file in a folder the user may not write to (as a user without root's override): no
    // copy of its old text can be kept beside it, so it is left as it was.
    const fs::path locked = tmp.path() / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "Mine.preset") << "old";
    // User id 65534, used here to own the file and for the thread's file checks when the test runs
    // as root.
    constexpr uid_t NOBODY = 65534;
    // Root ignores permission bits, so as root the file is handed to NOBODY and the thread later
    // acts as NOBODY. A plain user keeps the file owner-writable instead.
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::chown((locked / "Mine.preset").c_str(), NOBODY, NOBODY), 0);
    else fs::permissions(locked / "Mine.preset", fs::perms::owner_read | fs::perms::owner_write);
    // No write permission on the folder, so neither a kept copy nor a new file can be made in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // setfsuid changes only the file-access identity of this thread.
    if (root) ::setfsuid(NOBODY);  // this thread only; root's file permissions come back below
    const auto locked_export = export_to(locked / "Mine.preset");
    const auto locked_new = export_to(locked / "New.preset");
    // Restored before the checks below and the permission change at the end, which need root's
    // access again.
    if (root) ::setfsuid(0);
    EXPECT_EQ(locked_export, (P{Kind::Failed,
                                "Couldn't export: \u201cMine.preset\u201d: a copy of its old text couldn't "
                                "be kept beside it (Permission denied), so nothing was changed; "
                                "choose another place to export to"}));
    EXPECT_EQ(slurp(locked / "Mine.preset"), "old");
    EXPECT_EQ(locked_new,
              (P{Kind::Failed, "Couldn't export: \u201cNew.preset\u201d: Permission denied; nothing was changed"}));

    // Every failed export above must leave no file ending in ".tmp" in any folder.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_FALSE(e.path().filename().native().ends_with(".tmp")) << e.path();
    // Gives the owner write permission again so the temporary folder can be removed.
    fs::permissions(locked, fs::perms::owner_all);
}

// On a full file system the old text survives (no copy of it fits, so the export is refused) and
// a new file is not left behind half written.
TEST(PresetIo, ExportToAFullDiskKeepsTheOldText) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    base::testing::TempDir tmp;
    // A 256 KiB tmpfs is mounted over the temporary folder.
    ASSERT_EQ(::mount("tmpfs", tmp.path().c_str(), "tmpfs", 0, "size=256k"), 0);
    std::ofstream(tmp.path() / "Keep.preset") << "old\n";
    {
        std::ofstream filler(tmp.path() / "filler", std::ios::binary);
        // 512 KiB can't fit in 256 KiB, so this write stops when the file system is full.
        filler << std::string(512 << 10, 'x');
    }
    Dialogs dialogs;
    NativePresetIo io(7, dialogs.starter());
    using P = std::pair<Kind, std::string>;
    // 64 KiB of text, which can no longer fit anywhere.
    const std::string big(64 << 10, '#');
    const std::string refused =
        "a copy of its old text couldn't be kept beside it (No space left on device), so "
        "nothing was changed; choose another place to export to";
    // Keep.preset exists, so it is refused when its old text can't be copied; New.preset does not
    // exist, so it fails while writing.
    for (const auto& [name, cause] : {std::pair<std::string, std::string>{"Keep.preset", refused},
                                      {"New.preset", "No space left on device; nothing was changed"}}) {
        io.export_("Pad.preset", big);
        dialogs.finish(fd::Chosen{(tmp.path() / name).string()});
        EXPECT_EQ(take(io), (P{Kind::Failed, fmt::format("Couldn't export: \u201c{}\u201d: {}", name, cause)}));
    }
    EXPECT_EQ(slurp(tmp.path() / "Keep.preset"), "old\n");
    // The failed new file must not be left half written.
    EXPECT_FALSE(fs::exists(tmp.path() / "New.preset"));
    // A detached unmount lets the temporary folder be cleaned up afterwards.
    EXPECT_EQ(::umount2(tmp.path().c_str(), MNT_DETACH), 0);
}

TEST(PresetIo, DefaultsOfferNoSharing) {
    // The starter returns no dialog; it is never called here.
    NativePresetIo io(0, [](const fd::Request&) -> std::unique_ptr<fd::Dialog> { return nullptr; });
    EXPECT_FALSE(io.can_share());
    EXPECT_EQ(io.share("x"), "sharing isn't available here");
}

TEST(PresetIo, DroppingTheExchangeWithADialogOpenLeavesNothingBehind) {
    dialogs_test::Scratch scratch;
    // The stub program is found first on PATH, logs its arguments and sleeps forever, so the
    // dialog stays open. The session bus address points to a socket that does not exist.
    dialogs_test::write_stub_zenity(scratch.path());
    dialogs_test::Env path("PATH", scratch.path().string() + ":" + std::getenv("PATH"));
    dialogs_test::Env log("ZENITY_LOG", (scratch.path() / "args").string());
    dialogs_test::Env sleep("ZENITY_SLEEP", "infinity");
    dialogs_test::Env bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string());
    // Threads before the dialog opens, compared with the count after the exchange is dropped.
    const std::size_t threads = dialogs_test::thread_count();

    auto io = ondrel::presets::SharedPresetIo::make(std::make_unique<NativePresetIo>(0x2c00005));
    (**io.try_borrow_mut())->import();
    // The stub writes its process id to this file once it is running.
    ASSERT_TRUE(dialogs_test::wait_for_file(scratch.path() / "args.pid"));
    pid_t pid = 0;
    std::ifstream(scratch.path() / "args.pid") >> pid;
    EXPECT_FALSE((**io.try_borrow_mut())->take_event());
    // The parent window id 0x2c00005 is passed to the dialog in decimal, as 46137349.
    EXPECT_EQ(dialogs_test::read_args(scratch.path() / "args").back(), "--attach=46137349");
    io.reset();  // what the window does when it closes
    // Signal 0 only checks whether the process exists; -1 is expected because the stub must be
    // gone.
    EXPECT_EQ(::kill(pid, 0), -1);
    // No thread started for the dialog may outlive the exchange.
    EXPECT_EQ(dialogs_test::thread_count(), threads);
}

}  // namespace
