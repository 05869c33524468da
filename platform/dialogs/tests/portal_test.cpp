#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "base/testing/process_group.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/tests/fake_portal.h"

namespace {

using namespace file_dialogs;
using namespace dialogs_test;

class Portal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dbus::api(), nullptr);
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        write_stub_zenity(scratch_.path());
        path_.emplace("PATH", scratch_.path().string() + ":" + std::getenv("PATH"));
        log_.emplace("ZENITY_LOG", (scratch_.path() / "args").string());
    }
    Outcome run(const Request& request) {
        auto dialog = start(request, patient());
        auto outcome = wait(*dialog);
        EXPECT_TRUE(outcome);
        return outcome.value_or(Failed{"timed out"});
    }

    Scratch scratch_;
    PrivateBus bus_{scratch_.path()};
    std::optional<Env> address_, path_, log_;
};

// The token's number depends on the dialogs started before.
std::string without_token(const std::string& call) {
    return std::regex_replace(call, std::regex("'handle_token': 'qel[0-9]+'"), "'handle_token': 'qelN'");
}

const Request SAVE{Mode::Save, "Export User Presets", 0x1a00007, "User presets.presetbank",
                   Filter{"Preset library", {"presetbank"}}};
const Request OPEN{Mode::Open, "Import Presets", 0, std::nullopt,
                   Filter{"Preset or library", {"preset", "presetbank"}}};

TEST_F(Portal, SaveFileOptionsAndChosenPath) {
    FakePortal fake(bus_.address(), {true, 0, {"file:///home/u/My%20Presets/All%20%C3%A9.presetbank"}, ""});
    EXPECT_EQ(run(SAVE), Outcome{Chosen{"/home/u/My Presets/All \u00E9.presetbank"}});
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(without_token(calls[0]),
              "SaveFile('x11:1a00007', 'Export User Presets', ['handle_token': 'qelN', 'modal': true, "
              "'filters': [('Preset library', [(0, '*.presetbank')])], "
              "'current_filter': ('Preset library', [(0, '*.presetbank')]), "
              "'current_name': 'User presets.presetbank'])");
}

TEST_F(Portal, OpenFileWithoutParentAndTextsMadeValid) {
    FakePortal fake(bus_.address(), {true, 0, {"file:///tmp/Pad.preset"}, ""});
    Request r = OPEN;
    r.title = std::string("Import\xFF\0!", 9);
    EXPECT_EQ(run(r), Outcome{Chosen{"/tmp/Pad.preset"}});
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(without_token(calls[0]),
              "OpenFile('', 'Import\uFFFD!', ['handle_token': 'qelN', 'modal': true, 'multiple': false, "
              "'filters': [('Preset or library', [(0, '*.preset'), (0, '*.presetbank')])], "
              "'current_filter': ('Preset or library', [(0, '*.preset'), (0, '*.presetbank')])])");
}

TEST_F(Portal, CancelAndFailureResponses) {
    struct Case {
        FakePortal::Answer answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {{true, 1, {}, ""}, Cancelled{}},
        {{true, 2, {}, ""}, Failed{std::string(messages::DIALOG_FAILED)}},
        {{true, 0, {}, ""}, Failed{std::string(messages::DIALOG_FAILED)}},
        {{true, 0, {"https://example.org/x"}, ""}, Failed{"\u201chttps://example.org/x\u201d is not a local file"}},
        {{true, 0, {"https://example.org/" + std::string(900'000, 'x')}, ""},
         Failed{"\u201chttps://example.org/" + std::string(236, 'x') + "\u2026\u201d is not a local file"}},
    };
    for (const auto& c : cases) {
        FakePortal fake(bus_.address(), c.answer);
        EXPECT_EQ(run(OPEN), c.outcome);
    }
}

// Another peer sends Responses to the request's path, and may answer the call itself first (with a
// request path of its own, where it then responds, or with an error): only the portal counts.
TEST_F(Portal, OnlyThePortalsOwnAnswersAreBelieved) {
    using Forgery = FakePortal::Forgery;
    for (const auto forgery : {Forgery::None, Forgery::Return, Forgery::Error}) {
        SCOPED_TRACE(static_cast<int>(forgery));
        FakePortal fake(bus_.address(),
                        {true, 0, {"file:///home/u/Pad.preset"}, "file:///forged/Pad.preset", 0, forgery});
        EXPECT_EQ(run(SAVE), Outcome{Chosen{"/home/u/Pad.preset"}});
    }
}

// A bus that accepts the connection and never answers, and a portal that the bus can start but
// that never comes up: a dropped dialog does not wait for the bus. Neither the dialog nor the bus
// gives up within the test, so a drop that waited for either would hang until the watchdog.
// The portal's shell stops itself after creating its file and before writing its pid there, as a
// busy machine may leave it: still nothing it started outlives the test.
TEST_F(Portal, DroppingReturnsAtOnceWhateverTheBusDoes) {
    const fs::path silent = scratch_.path() / "silent";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, silent.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    Scratch slow_dir;
    const fs::path started = slow_dir.path() / "started";
    const fs::path script = slow_dir.path() / "never-starts";
    std::ofstream(script) << "#!/bin/sh\n: > " << started.string() << "\nkill -STOP $$\necho $$ > " << started.string()
                          << "\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(slow_dir.path() / "services");
    std::ofstream(slow_dir.path() / "services" / "org.freedesktop.portal.Desktop.service")
        << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" << script.string() << "\n";
    std::optional<PrivateBus> slow_bus(std::in_place, slow_dir.path(), WATCHDOG * 10);
    ASSERT_FALSE(slow_bus->address().empty());

    struct Case {
        const char* what;
        std::string address;
        std::function<bool()> reached;
        std::function<void()> release;  // what ends the wait of a drop that hangs
    };
    const Case cases[] = {
        {"silent bus", "unix:path=" + silent.string(),
         [&] {
             pollfd p{listener, POLLIN, 0};
             return ::poll(&p, 1, 0) == 1;
         },
         [&] { ::close(std::exchange(listener, -1)); }},
        {"portal that never starts", slow_bus->address(), [&] { return fs::exists(started); },
         [&] { slow_bus->stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Env address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const std::size_t threads = thread_count();
        auto dialog = start(OPEN, patient(Backends{true, false, "zenity"}));
        ASSERT_TRUE(eventually(c.reached));
        EXPECT_FALSE(dialog->poll());
        const auto took = drop_under_watchdog(dialog, c.release);
        ASSERT_TRUE(took) << "the drop waits for the bus";
        std::cout << c.what << ": dropped in " << std::chrono::duration_cast<std::chrono::microseconds>(*took).count()
                  << " us\n";
        EXPECT_EQ(thread_count(), threads);
    }
    if (listener >= 0) ::close(listener);
    slow_bus.reset();
    EXPECT_FALSE(base::testing::command_running(script.string()));
}

// A bus socket whose listener never accepts and whose backlog is full: connecting to it would wait
// until someone accepts. The drop still returns; a watchdog frees the socket when it does not.
TEST_F(Portal, DroppingReturnsWhileTheBusSocketIsJammed) {
    const fs::path jammed = scratch_.path() / "jammed";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, jammed.c_str(), sizeof addr.sun_path - 1);
    const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
    ASSERT_EQ(::bind(listener, sa, sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    const auto connect_now = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int r = ::connect(fd, sa, sizeof addr) == 0 ? 0 : errno;
        return std::pair{fd, r};
    };
    const auto [filler, filled] = connect_now();
    ASSERT_EQ(filled, 0);
    const auto [probe, refused] = connect_now();
    ::close(probe);
    ASSERT_EQ(refused, EAGAIN) << "the backlog is not full";

    Env address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + jammed.string());
    auto dialog = start(OPEN, patient(Backends{true, false, "zenity"}));
    // Let the dialog reach its connect; dropped before it, the drop has less to prove but the same answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(dialog->poll());
    const auto took = drop_under_watchdog(dialog, [&] { ::close(listener); });
    EXPECT_TRUE(took) << "the drop waits for the bus";
    if (took)
        std::cout << "jammed bus socket: dropped in "
                  << std::chrono::duration_cast<std::chrono::microseconds>(*took).count() << " us\n";
    ::close(filler);
    if (took) ::close(listener);
}

// The address may list several transports: the first unix socket that takes the connection is
// used, a missing one and other kinds of transport are passed over.
TEST_F(Portal, UsesTheFirstUnixSocketOfTheAddressThatTakesIt) {
    FakePortal fake(bus_.address(), {true, 0, {"file:///tmp/Pad.preset"}, ""});
    const std::string before[] = {"unix:path=" + (scratch_.path() / "missing").string() + ";",
                                  "tcp:host=127.0.0.1,port=9;"};
    for (const auto& b : before) {
        SCOPED_TRACE(b);
        Env address("DBUS_SESSION_BUS_ADDRESS", b + bus_.address());
        EXPECT_EQ(run(OPEN), Outcome{Chosen{"/tmp/Pad.preset"}});
    }
}

// A bus at an abstract socket name that turns us away after our greeting: no portal, so zenity is
// asked instead.
TEST_F(Portal, ABusThatRefusesUsMeansNoPortal) {
    const std::string name = fmt::format("qel7d-test-{}", ::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    Env address("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=" + name);
    Env out("ZENITY_OUT", "/tmp/z.preset\n");

    auto dialog = start(OPEN, patient());
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, WATCHDOG_MS), 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string greeting;
    char c;
    for (pollfd q{peer, POLLIN, 0};
         greeting.find('\n') == std::string::npos && ::poll(&q, 1, WATCHDOG_MS) == 1 && ::read(peer, &c, 1) == 1;)
        greeting += c;
    EXPECT_EQ(greeting.substr(0, 15), std::string("\0AUTH EXTERNAL ", 15));
    ASSERT_EQ(::write(peer, "REJECTED EXTERNAL\r\n", 19), 19);
    EXPECT_EQ(wait(*dialog), Outcome{Chosen{"/tmp/z.preset"}});
    ::close(peer);
    ::close(listener);
}

TEST_F(Portal, FallsBackToZenityWithoutTheService) {
    Env out("ZENITY_OUT", "/tmp/z.preset\n");
    EXPECT_EQ(run(OPEN), Outcome{Chosen{"/tmp/z.preset"}});
    EXPECT_EQ(read_args(scratch_.path() / "args").at(0), "--file-selection");

    Env no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_.path() / "no-such-bus").string());
    fs::remove(scratch_.path() / "args");
    EXPECT_EQ(run(OPEN), Outcome{Chosen{"/tmp/z.preset"}});
    EXPECT_TRUE(fs::exists(scratch_.path() / "args"));
}

TEST_F(Portal, DroppingAnOpenDialogClosesTheRequest) {
    FakePortal fake(bus_.address(), {false, 0, {}, ""});
    const std::size_t threads = thread_count();
    auto dialog = start(OPEN, patient());
    eventually([&] { return !fake.calls().empty(); });
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_FALSE(dialog->poll());
    dialog.reset();
    EXPECT_EQ(thread_count(), threads);
    eventually([&] { return fake.calls().size() >= 2; });
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].substr(0, 46), "Close /org/freedesktop/portal/desktop/request/");
}

// Dropped while the portal has the call but has not answered it: the portal may already show the
// dialog, so its request is closed at the path the token names.
TEST_F(Portal, DroppingADialogThePortalHasNotAnsweredClosesTheRequest) {
    FakePortal fake(bus_.address(), {false, 0, {}, "", 500});
    auto dialog = start(OPEN, patient());
    eventually([&] { return !fake.calls().empty(); });
    ASSERT_EQ(fake.calls().size(), 1u);
    const std::string call = fake.calls()[0];
    const std::size_t at = call.find("'handle_token': '") + 17;
    const std::string token = call.substr(at, call.find('\'', at) - at);
    dialog.reset();
    eventually([&] { return fake.calls().size() >= 2; });
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].substr(0, 46), "Close /org/freedesktop/portal/desktop/request/");
    EXPECT_EQ(calls[1].substr(calls[1].rfind('/') + 1), token);
}

}  // namespace
