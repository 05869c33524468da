#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "base/kept.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/tests/scripted_bus.h"

// The portal dialog against a bus that sends what a real one never does. Each dialog runs in a
// forked child, so that a dialog that brings the process down shows as the child's end.
namespace {

using namespace file_dialogs;
using namespace dialogs_test;

const Request OPEN{Mode::Open, "Import Presets", 0, std::nullopt, Filter{"Preset", {"preset"}}};
const Request SAVE{Mode::Save, "Export Preset", 0, "Pad.preset", Filter{"Preset", {"preset"}}};

std::size_t heap_in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A "kB" figure of /proc/self/status, in bytes.
std::size_t status_bytes(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::strlen(key))) * 1024;
    return 0;
}

std::string describe(const Outcome& o) {
    if (const auto* c = std::get_if<Chosen>(&o)) return "chosen " + c->path;
    if (const auto* f = std::get_if<Failed>(&o)) return "failed " + f->message;
    return "cancelled";
}

class PortalBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dbus::api(), nullptr);
        write_stub_zenity(scratch_.path());
    }

    // Runs a dialog against `bus` in a child. It reports the dialog's outcome, or, once the bus
    // says it is ready, drops the dialog and reports the heap the dialog held then, the growth of
    // the child's resident peak since the dialog started, and how long the drop took.
    ChildEnd run(ScriptedBus& bus) {
        const fs::path dir = scratch_.path();
        const auto child = [&]() -> std::string {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
            ::setenv("PATH", (dir.string() + ":" + std::getenv("PATH")).c_str(), 1);
            ::setenv("ZENITY_LOG", (dir / "args").c_str(), 1);
            ::setenv("ZENITY_OUT", "/tmp/zenity.preset\n", 1);
            std::ofstream("/proc/self/clear_refs") << "5";  // the resident peak starts again from here
            const std::size_t heap = heap_in_use(), resident = status_bytes("VmRSS:");
            auto dialog = start(OPEN, patient());
            for (;;) {
                if (auto o = dialog->poll()) return describe(*o);
                pollfd p{bus.ready_fd(), POLLIN, 0};
                if (::poll(&p, 1, 5) != 1) continue;
                const std::size_t held = heap_in_use() - std::min(heap, heap_in_use());
                const std::size_t peak = status_bytes("VmHWM:") - std::min(resident, status_bytes("VmHWM:"));
                const auto t0 = std::chrono::steady_clock::now();
                dialog.reset();
                const auto took = std::chrono::steady_clock::now() - t0;
                return fmt::format("dropped {} {} {}", held, peak,
                                   std::chrono::duration_cast<std::chrono::microseconds>(took).count());
            }
        };
        const auto serve = [&] { bus.start(); };
        return run_in_child(child, serve, WATCHDOG);
    }

    // Runs `count` export dialogs against `bus` one after another in a child, each until it ends, and
    // reports how each ended.
    ChildEnd run_in_turn(ScriptedBus& bus, int count) {
        const fs::path dir = scratch_.path();
        const auto child = [&]() -> std::string {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
            ::setenv("PATH", (dir.string() + ":" + std::getenv("PATH")).c_str(), 1);
            ::setenv("ZENITY_LOG", (dir / "args").c_str(), 1);
            ::setenv("ZENITY_OUT", "/tmp/zenity.preset\n", 1);
            std::string report;
            for (int i = 0; i < count; ++i) {
                auto dialog = start(SAVE, patient());
                const auto outcome = wait(*dialog);
                report += (i > 0 ? "; " : "") + (outcome ? describe(*outcome) : "still open");
            }
            return report;
        };
        return run_in_child(
            child, [&] { bus.start(); }, WATCHDOG * (count + 1));
    }

    Scratch scratch_;
};

// A name the bus gives that no message may carry (or whose request path could not be formed) ends
// the dialog with "no file dialog is available" before the name is used: no abort, and no other
// dialog either. The portal never answers the chooser call; a dialog that makes it is dropped.
TEST_F(PortalBus, NamesTheBusGivesAreCheckedBeforeUse) {
    struct Case {
        const char* what;
        std::string hello, owner;
        std::string report;
    };
    const std::string no_dialog = "failed " + std::string(messages::NO_DIALOG);
    const Case cases[] = {
        {"names as a bus gives them", ":1.7", ":1.3", "chosen /tmp/portal.preset"},
        {"empty own name", "", ":1.3", no_dialog},
        {"own name that makes no request path", ":1.7-x", ":1.3", no_dialog},
        {"own name that is not unique", "org.example.Me", ":1.3", no_dialog},
        {"own name beyond ASCII", ":1.\u00e9", ":1.3", no_dialog},
        {"empty owner", ":1.7", "", no_dialog},
        {"owner that makes no request path", ":1.7", ":1.7-x", no_dialog},
        {"well-known owner", ":1.7", "org.freedesktop.portal.Desktop", no_dialog},
        {"owner beyond ASCII", ":1.7", ":\u00e9.1", no_dialog},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ScriptedBus bus(scratch_.path() / fmt::format("bus{}", i), {c.hello, c.owner, i == 0});
        ASSERT_TRUE(bus.listening());
        const ChildEnd end = run(bus);
        std::cout << c.what << ": rc " << end.rc << ", " << end.report << "\n";
        EXPECT_EQ(end.rc, 0);
        EXPECT_EQ(end.report, c.report);
    }
}

// Messages addressed to the dialog that it will never read, sent while its call waits: many small
// ones (the dialog dropped after them or amid them), and one nearly as large as a message may be.
// None is kept, so the heap the dialog holds and the process's resident peak stay small and the
// drop has nothing to free.
TEST_F(PortalBus, AFloodWhileACallWaitsIsNotKept) {
    struct Case {
        const char* what;
        std::size_t small, huge;
        bool amid = false;
        std::size_t field = 0;
    };
    const Case cases[] = {
        {"400000 small messages", 400000, 0},
        {"amid 400000 small messages", 400000, 0, true},
        {"one 100 MiB signal", 0, std::size_t{100} << 20},
        {"one signal with a 10 MB header field", 0, 0, false, 10'000'000},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ScriptedBus::Script script{":1.7", ":1.3", false, c.small, c.huge, c.amid};
        script.huge_field = c.field;
        ScriptedBus bus(scratch_.path() / fmt::format("bus{}", i), script);
        ASSERT_TRUE(bus.listening());
        const ChildEnd end = run(bus);
        std::size_t held = 0, peak = 0, drop_us = 0;
        const bool dropped = std::sscanf(end.report.c_str(), "dropped %zu %zu %zu", &held, &peak, &drop_us) == 3;
        std::cout << c.what << ": rc " << end.rc << ", heap held " << held / 1024 << " KiB, resident peak +"
                  << peak / 1024 << " KiB, dropped in " << drop_us << " us\n";
        EXPECT_EQ(end.rc, 0);
        ASSERT_TRUE(dropped) << end.report;
        // The sanitizer's allocator keeps freed memory in quarantine: the figures mean nothing there.
        if (BASE_ADDRESS_SANITIZER) continue;
        EXPECT_LT(held, std::size_t{4} << 20);
        EXPECT_LT(peak, std::size_t{32} << 20);
    }
}

// The portal's answers to the first export are too large to read: its Response (the URI alone, or
// a field of its header alone, is larger than a message may be; after the chooser call's return,
// or before it while the call waits) or its return for the chooser call (its body or its header).
// The dialog ends at once with the message of a reply it cannot use, without falling back to
// another dialog, and the next export asks the portal again and gets its file.
TEST_F(PortalBus, AnAnswerTooLargeToReadEndsTheDialog) {
    struct Case {
        const char* what;
        std::size_t reply, uri;
        bool respond_first = false;
        std::size_t reply_field = 0, response_field = 0;
    };
    const Case cases[] = {
        {"2 MB URI in the Response", 0, 2'000'000},
        {"10 MB URI in the Response", 0, 10'000'000},
        {"10 MB URI in a Response before the call's return", 0, 10'000'000, true},
        {"2 MB return for the chooser call", 2'000'000, 0},
        {"2 MB header field in the Response", 0, 0, false, 0, 2'000'000},
        {"2 MB header field in a Response before the call's return", 0, 0, true, 0, 2'000'000},
        {"2 MB header field in the return for the chooser call", 0, 0, false, 2'000'000, 0},
    };
    const std::string expected = fmt::format("failed {}; chosen /tmp/portal.preset", messages::NO_DIALOG);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ScriptedBus::Script script;
        script.huge_reply = c.reply;
        script.huge_uri = c.uri;
        script.respond_first = c.respond_first;
        script.huge_reply_field = c.reply_field;
        script.huge_response_field = c.response_field;
        ScriptedBus bus(scratch_.path() / fmt::format("bus{}", i), script);
        ASSERT_TRUE(bus.listening());
        const ChildEnd end = run_in_turn(bus, 2);
        std::cout << c.what << ": rc " << end.rc << ", " << end.report << "\n";
        EXPECT_EQ(end.rc, 0);
        EXPECT_EQ(end.report, expected);
    }
}

}  // namespace
