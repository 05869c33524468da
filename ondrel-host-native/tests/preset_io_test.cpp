#include "ondrel-host-native/preset_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/testing/scratch.h"
#include "platform/dialogs/tests/support.h"

namespace {

using namespace ondrel_host_native::preset_io;
namespace fd = file_dialogs;
namespace fs = std::filesystem;
using Kind = IoEvent::Kind;

// Dialogs that finish when the test says so; every request is recorded.
struct Dialogs {
    struct State {
        std::optional<fd::Outcome> outcome;
    };
    struct Fake final : fd::Dialog {
        explicit Fake(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::optional<fd::Outcome> poll() override { return state->outcome; }
        std::shared_ptr<State> state;
    };

    Starter starter() {
        return [this](const fd::Request& r) {
            requests.push_back(r);
            states.push_back(std::make_shared<State>());
            return std::make_unique<Fake>(states.back());
        };
    }
    void finish(fd::Outcome o) { states.back()->outcome = std::move(o); }

    std::vector<fd::Request> requests;
    std::vector<std::shared_ptr<State>> states;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::pair<Kind, std::string>> take(NativePresetIo& io) {
    auto e = io.take_event();
    if (!e) return std::nullopt;
    return std::pair{e->kind, e->text};
}

TEST(PresetIo, TitlesAndFilters) {
    struct Case {
        const char* name;
        const char* title;
        const char* filter;
        std::vector<std::string> ext;
    };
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
    io.export_("Pad.preset", "first\n");
    io.export_("Other.preset", "second\n");
    io.import();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(io.is_open());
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

    io.import();
    dialogs.finish(fd::Chosen{target.string()});
    EXPECT_EQ(take(io), (std::pair{Kind::Imported, std::string("first\n")}));
    EXPECT_EQ(dialogs.requests.size(), 3u);
}

TEST(PresetIo, FailuresBecomeNotices) {
    base::testing::TempDir tmp;
    Dialogs dialogs;
    NativePresetIo io(7, dialogs.starter());
    const auto import_of = [&](const fs::path& p) {
        io.import();
        dialogs.finish(fd::Chosen{p.string()});
        return take(io);
    };
    const auto export_to = [&](const fs::path& p) {
        io.export_("Pad.preset", "text\n");
        dialogs.finish(fd::Chosen{p.string()});
        return take(io);
    };
    std::ofstream(tmp.path() / "bad.preset", std::ios::binary) << "a\xFF";
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo.preset").c_str(), 0644), 0);
    std::ofstream(tmp.path() / "big.presetbank", std::ios::binary) << std::string((4u << 20) + 1, '#');
    fs::create_directories(tmp.path() / "dir.preset");

    using P = std::pair<Kind, std::string>;
    EXPECT_EQ(import_of(tmp.path() / "bad.preset"),
              (P{Kind::Failed, "Couldn't import: Invalid or incomplete multibyte or wide character"}));
    EXPECT_EQ(import_of(tmp.path() / "fifo.preset"), (P{Kind::Failed, "Couldn't import: not a regular file"}));
    EXPECT_EQ(import_of(tmp.path() / "big.presetbank"),
              (P{Kind::Failed, "Couldn't import: file is larger than 4194304 bytes"}));
    EXPECT_EQ(import_of(tmp.path() / "missing.preset"),
              (P{Kind::Failed, "Couldn't import: No such file or directory"}));
    EXPECT_EQ(export_to(tmp.path() / "dir.preset"), (P{Kind::Failed, "Couldn't export: Is a directory"}));
    EXPECT_EQ(export_to(tmp.path() / "bad.preset" / "x.preset"), (P{Kind::Failed, "Couldn't export: Not a directory"}));

    io.export_("Pad.preset", "text\n");
    dialogs.finish(fd::Failed{"no file dialog is available"});
    EXPECT_EQ(take(io), (P{Kind::Failed, "Couldn't export: no file dialog is available"}));
    io.import();
    dialogs.finish(fd::Failed{"no file dialog is available"});
    EXPECT_EQ(take(io), (P{Kind::Failed, "Couldn't import: no file dialog is available"}));

    // A successful export replaces the old file whole and leaves nothing beside it.
    std::ofstream(tmp.path() / "Keep.preset") << "old";
    EXPECT_EQ(export_to(tmp.path() / "Keep.preset"), (P{Kind::Exported, "Keep.preset"}));
    EXPECT_EQ(slurp(tmp.path() / "Keep.preset"), "text\n");
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(e.path().filename().native().ends_with(".tmp")) << e.path();
}

TEST(PresetIo, DefaultsOfferNoSharing) {
    NativePresetIo io(0, [](const fd::Request&) -> std::unique_ptr<fd::Dialog> { return nullptr; });
    EXPECT_FALSE(io.can_share());
    EXPECT_EQ(io.share("x"), "sharing isn't available here");
}

TEST(PresetIo, DroppingTheExchangeWithADialogOpenLeavesNothingBehind) {
    dialogs_test::Scratch scratch;
    dialogs_test::write_stub_zenity(scratch.path());
    dialogs_test::Env path("PATH", scratch.path().string() + ":" + std::getenv("PATH"));
    dialogs_test::Env log("ZENITY_LOG", (scratch.path() / "args").string());
    dialogs_test::Env sleep("ZENITY_SLEEP", "60");
    dialogs_test::Env bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string());
    const std::size_t threads = dialogs_test::thread_count();

    auto io = ondrel::presets::SharedPresetIo::make(std::make_unique<NativePresetIo>(0x2c00005));
    (**io.try_borrow_mut())->import();
    ASSERT_TRUE(dialogs_test::wait_for_file(scratch.path() / "args.pid"));
    pid_t pid = 0;
    std::ifstream(scratch.path() / "args.pid") >> pid;
    EXPECT_FALSE((**io.try_borrow_mut())->take_event());
    EXPECT_EQ(dialogs_test::read_args(scratch.path() / "args").back(), "--attach=46137349");
    io.reset();  // what the window does when it closes
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(dialogs_test::thread_count(), threads);
}

}  // namespace
