/*
 * Tests the zenity dialog backend against a stub zenity placed first on PATH, which records its
 * argument vector, pid and open descriptors in the scratch folder and answers with the exit code
 * and output that environment variables pick. Before each test the fixture writes the stub and
 * points PATH and ZENITY_LOG at the scratch folder; run() starts a dialog and polls it until it
 * finishes or the watchdog's time passes. The tests cover how arguments are built, that hostile
 * text reaches zenity as a single argument with no shell expansion, and how exit code, output and
 * stderr map to outcomes. They also check that the host's descriptors are not inherited, and that
 * dropping a live dialog ends both its process and its thread. A few pure helpers for text
 * cleaning, portal parents and file URIs are checked directly.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/tests/support.h"

namespace {

using namespace file_dialogs;
using namespace dialogs_test;

class Zenity : public ::testing::Test {
protected:
    void SetUp() override {
        write_stub_zenity(scratch_.path());
        // The scratch folder goes first, so a lookup of the bare name "zenity" finds the stub
        // before any installed one.
        path_.emplace("PATH", scratch_.path().string() + ":" + std::getenv("PATH"));
        // The stub writes its NUL-separated arguments to this file and its pid to the same name
        // plus ".pid"; args() and the drop test read them back.
        log_.emplace("ZENITY_LOG", (scratch_.path() / "args").string());
    }
    // When the watchdog's time passes first, the EXPECT fails and Failed{"timed out"} stands in,
    // so the caller's comparison fails plainly instead of value() throwing.
    Outcome run(const Request& request, const Backends& backends) {
        auto dialog = start(request, backends);
        auto outcome = wait(*dialog);
        EXPECT_TRUE(outcome);
        return outcome.value_or(Failed{"timed out"});
    }
    std::vector<std::string> args() const { return read_args(scratch_.path() / "args"); }

    Scratch scratch_;
    std::optional<Env> path_, log_;
    // Its second field turns zenity on: NoDialogAtAllIsReportedNotCancelled turns it off and gets
    // NO_DIALOG.
    const Backends zenity_only_{false, true, "zenity"};
};

// The parent id 0x1a00007 is 27262983 in decimal, which is how it reaches --attach. OPEN has
// parent 0 and no suggested name, so it gets neither --attach nor --filename.
const Request SAVE{Mode::Save, "Export Preset", 0x1a00007, "Pad.preset", Filter{"Preset", {"preset"}}};
const Request OPEN{Mode::Open, "Import Presets", 0, std::nullopt,
                   Filter{"Preset or library", {"preset", "presetbank"}}};

TEST_F(Zenity, ArgumentVectors) {
    // Save adds --save and --confirm-overwrite, and a filter's extensions become space-separated
    // globs after " | ".
    EXPECT_EQ(zenity_arguments(SAVE, "zenity"),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Export Preset", "--save",
                                        "--confirm-overwrite", "--filename=Pad.preset",
                                        "--file-filter=Preset | *.preset", "--attach=27262983"}));
    EXPECT_EQ(zenity_arguments(OPEN, "zenity"),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Import Presets",
                                        "--file-filter=Preset or library | *.preset *.presetbank"}));
    Env out("ZENITY_OUT", "/home/u/Pad.preset\n");
    EXPECT_EQ(run(SAVE, zenity_only_), Outcome{Chosen{"/home/u/Pad.preset"}});
    auto expected = zenity_arguments(SAVE, "zenity");
    // The stub logs only the arguments it was given, not its own name, so the expected vector
    // drops element 0.
    EXPECT_EQ(args(), std::vector<std::string>(expected.begin() + 1, expected.end()));
}

TEST_F(Zenity, HostileSuggestedNameArrivesVerbatimAsOneArgument) {
    const fs::path marker = scratch_.path() / "pwned";
    // The name mixes a leading dash, quotes, $(...), a newline, backticks, ${HOME} and a glob; had
    // any shell parsed it, the marker file would exist afterwards.
    const std::string name = "-x '\"$(touch " + marker.string() + ")\"; touch " + marker.string() + "\n`touch " +
                             marker.string() + "` ${HOME} *.preset";
    Request r = SAVE;
    r.suggested_name = name;
    r.title = std::string("Title\0with NUL", 14);
    // Exit 1 reads as a cancel, so the stub needs to print no path.
    Env exit_code("ZENITY_EXIT", "1");
    EXPECT_EQ(run(r, zenity_only_), Outcome{Cancelled{}});
    const auto got = args();
    // Seven arguments: --file-selection, --title, --save, --confirm-overwrite, --filename,
    // --file-filter, --attach. The title's NUL is dropped rather than splitting it.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1], "--title=Titlewith NUL");
    EXPECT_EQ(got[4], "--filename=" + name);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Zenity, ExitCodes) {
    struct Case {
        const char* exit;
        const char* out;
        Outcome outcome;
    };
    // A path with spaces is chosen whole on exit 0; any exit other than 0 or 1 fails, even when
    // the output holds a path.
    const Case cases[] = {
        {"0", "/tmp/a b/Pad.preset\n", Chosen{"/tmp/a b/Pad.preset"}},
        {"1", "", Cancelled{}},
        {"5", "", Failed{std::string(messages::DIALOG_FAILED)}},
        {"255", "/x\n", Failed{std::string(messages::DIALOG_FAILED)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        Env exit_code("ZENITY_EXIT", c.exit);
        Env out("ZENITY_OUT", c.out);
        EXPECT_EQ(run(OPEN, zenity_only_), c.outcome);
    }
}

TEST_F(Zenity, NoDialogAtAllIsReportedNotCancelled) {
    EXPECT_EQ(run(OPEN, Backends{false, true, "zenity-that-is-not-there"}),
              Outcome{Failed{std::string(messages::NO_DIALOG)}});
    // Both a command that cannot be found and zenity turned off give NO_DIALOG, never Cancelled.
    EXPECT_EQ(run(OPEN, Backends{false, false, "zenity"}), Outcome{Failed{std::string(messages::NO_DIALOG)}});
}

TEST_F(Zenity, WithoutADisplayThereIsNoDialogNotACancel) {
    Env display("DISPLAY", ":97");
    {
        // The stub prints GTK's cannot-open-display warning and exits 1, which must read as no
        // dialog rather than a cancel.
        Env no_display("ZENITY_NO_DISPLAY", "1");
        EXPECT_EQ(run(OPEN, zenity_only_), Outcome{Failed{std::string(messages::NO_DIALOG)}});
    }
    // The real one, where installed, on a display nobody serves.
    const char* dirs[] = {"/usr/bin", "/usr/local/bin", "/bin"};
    // Runs only the first real zenity found, forced onto X11 with WAYLAND_DISPLAY unset, so that
    // the unserved DISPLAY :97 is the one it tries.
    for (const char* dir : dirs) {
        const fs::path real = fs::path(dir) / "zenity";
        if (!fs::exists(real)) continue;
        Env no_wayland("WAYLAND_DISPLAY", std::nullopt);
        Env x11("GDK_BACKEND", "x11");
        EXPECT_EQ(run(SAVE, Backends{false, true, real.string()}), Outcome{Failed{std::string(messages::NO_DIALOG)}});
        return;
    }
}

TEST_F(Zenity, StartsWithNoDescriptorOfTheHostButTheStandardOnes) {
    // What a host may hold open without close-on-exec: a file and both ends of a pipe.
    const fs::path file = scratch_.path() / "host-file";
    // Opened without O_CLOEXEC, like the pipe below, so only the dialog's own launching code can
    // keep them from the child.
    const int held = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(held, 3);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    struct stat pipe_st {};
    ASSERT_EQ(::fstat(pipe_fds[0], &pipe_st), 0);
    // On Linux, readlink of a pipe descriptor in /proc reads "pipe:[<inode>]", so this is the
    // target the listing would show for it.
    const std::string pipe_name = "pipe:[" + std::to_string(pipe_st.st_ino) + "]";

    const fs::path listing = scratch_.path() / "fds";
    Env fds("ZENITY_FDS", listing.string());
    Env out("ZENITY_OUT", "/tmp/x.preset\n");
    // The host's descriptors are closed only after run(), so they are open while the child starts.
    EXPECT_EQ(run(OPEN, zenity_only_), Outcome{Chosen{"/tmp/x.preset"}});
    ::close(held);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    std::ifstream in(listing);
    std::set<int> seen;
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos);
        const std::string target = line.substr(space + 1);
        EXPECT_NE(target, file.string());
        EXPECT_NE(target, pipe_name);
        seen.insert(std::stoi(line.substr(0, space)));
    }
    // The three standard descriptors must still be there.
    EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2));
}

// zenity_reply answers none when exit 1 comes with a display-open error on stderr; that same stub
// message gives NO_DIALOG in the run-level test above. Only the last newline is stripped, a bare
// newline is a cancel, a relative path fails, stderr is ignored on exit 0, and a missing exit code
// fails.
TEST(ZenityReply, WhatItsExitAndOutputMean) {
    const Failed failed{std::string(messages::DIALOG_FAILED)};
    struct Case {
        std::optional<int> exit;
        const char* out;
        const char* errors;
        std::optional<Outcome> outcome;
    };
    const Case cases[] = {
        {0, "/tmp/a b/Pad.preset\n", "", Chosen{"/tmp/a b/Pad.preset"}},
        {0, "/tmp/two\nlines\n", "", Chosen{"/tmp/two\nlines"}},
        {0, "\n", "", Cancelled{}},
        {0, "Pad.preset\n", "", failed},
        {1, "", "(zenity:7): Gtk-WARNING **: cannot open display: :0\n", std::nullopt},
        {1, "", "Gtk-WARNING **: Failed to open display\n", std::nullopt},
        {1, "", "Gtk-Message: GtkDialog mapped without a transient parent\n", Cancelled{}},
        {0, "/tmp/x\n", "cannot open display", Chosen{"/tmp/x"}},
        {std::nullopt, "/tmp/x\n", "", failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(zenity_reply(c.exit, c.out, c.errors), c.outcome);
    }
    // A NUL inside the chosen path fails instead of yielding a truncated path.
    EXPECT_EQ(zenity_reply(0, std::string_view("/tmp/a\0b\n", 8), ""), std::optional<Outcome>(failed));
}

TEST_F(Zenity, DroppingAnOpenDialogEndsItAndItsThread) {
    // Showing its dialog, and one that closed its output but stays.
    for (const char* how : {"ZENITY_SLEEP", "ZENITY_LINGER"}) {
        SCOPED_TRACE(how);
        Env sleep(how, "infinity");  // open until dropped, however slow the machine
        // Removed so that wait_for_file sees this pass's pid, not the one left by the previous
        // pass.
        fs::remove(scratch_.path() / "args.pid");
        const std::size_t threads = thread_count();
        auto dialog = start(OPEN, zenity_only_);
        ASSERT_TRUE(wait_for_file(scratch_.path() / "args.pid"));
        std::ifstream pid_file(scratch_.path() / "args.pid");
        pid_t pid = 0;
        // The stub execs sleep, which keeps its pid, so this is the pid of the process that stays
        // open.
        pid_file >> pid;
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(dialog->poll());
        dialog.reset();
        // kill with signal 0 fails with ESRCH only once the process is gone and reaped; a zombie
        // would still answer.
        EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(thread_count(), threads);
    }
}

TEST(DialogText, CleaningAndUris) {
    // The literal is split after \xFF because "\xFFc" would parse as one hex escape. The NUL is
    // dropped and the invalid byte becomes U+FFFD.
    EXPECT_EQ(clean_text(std::string("a\0b\xFF"
                                     "c",
                                     5)),
              "ab\uFFFDc");
    EXPECT_EQ(portal_parent(0x1a00007), "x11:1a00007");
    EXPECT_EQ(portal_parent(0), "");
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/u/My%20Pad.preset", "/home/u/My Pad.preset"},
        {"file://localhost/tmp/%C3%A9t%C3%A9.preset", "/tmp/\u00E9t\u00E9.preset"},
        {"file:///tmp/100%", "/tmp/100%"},
        {"file:///tmp/%zz", "/tmp/%zz"},
        {"file:///tmp/a%00b", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"file://host/x", std::nullopt},
    };
    // Percent escapes are decoded; a bare or malformed % stays literal; %00, other schemes and
    // hosts other than empty or localhost give none.
    for (const auto& c : cases) EXPECT_EQ(file_uri_path(c.uri), c.path) << c.uri;
}

}  // namespace
