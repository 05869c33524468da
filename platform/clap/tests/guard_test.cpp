/*
 * Tests the guard wrappers and two string helpers. `guarded` and `guarded_void` run a callable and
 * pass its result through. If it throws, they return the given neutral value and log one error
 * line, "name: what", through the host. When the host has no log, or there is no host, the line
 * goes to standard error instead. The plugin form finds the instance through `plugin_data` and
 * logs through that instance's own host.
 */
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/clap/guard.h"
#include "platform/clap/messages.h"
#include "platform/clap/strings.h"
#include "platform/clap/tests/fake_host.h"

namespace clap_abi {
namespace {

using testing::LogHost;

TEST(GuardTest, ExceptionBecomesNeutralAnswerAndOneHostLogLine) {
    LogHost host;
    const bool answer =
        guarded(host.host(), "params.get_value", false, []() -> bool { throw std::runtime_error("table is busy"); });
    EXPECT_FALSE(answer);
    ASSERT_EQ(host.lines().size(), 1u);
    EXPECT_EQ(host.lines()[0].first, CLAP_LOG_ERROR);
    EXPECT_EQ(host.lines()[0].second, "params.get_value: table is busy");
}

TEST(GuardTest, NonStandardExceptionIsNamedUnknown) {
    LogHost host;
    // An `int` thrown is not a `std::exception`, so it has no text of its own and is logged under
    // `messages::UNKNOWN_EXCEPTION`.
    guarded_void(host.host(), "gui.destroy", [] { throw 42; });
    ASSERT_EQ(host.lines().size(), 1u);
    EXPECT_EQ(host.lines()[0].second, std::string("gui.destroy: ") + messages::UNKNOWN_EXCEPTION);
}

TEST(GuardTest, SuccessPassesTheAnswerThroughSilently) {
    LogHost host;
    EXPECT_EQ(guarded(host.host(), "count", 0u, [] { return 395u; }), 395u);
    EXPECT_TRUE(host.lines().empty());
}

TEST(GuardTest, HostWithoutLogGetsStandardErrorAndNoHostGetsItToo) {
    LogHost quiet(false);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(guarded(quiet.host(), "state.load", -1, []() -> int { throw std::runtime_error("x"); }), -1);
    EXPECT_EQ(guarded(nullptr, "state.save", -2, []() -> int { throw std::runtime_error("y"); }), -2);
    // Each fallback line ends with a newline, and the two lines appear in call order.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "state.load: x\nstate.save: y\n");
}

struct Instance {
    const clap_host* host() const noexcept { return host_; }
    int value = 7;
    const clap_host* host_;
};

TEST(GuardTest, PluginFormRecoversTheInstanceOrAnswersNeutrally) {
    LogHost host;
    // `host_` is what the plugin form uses to log, as the `reset` case below shows.
    Instance inst{.host_ = host.host()};
    clap_plugin plugin{};
    plugin.plugin_data = &inst;

    EXPECT_EQ(guarded<Instance>(&plugin, "get", -1, [](Instance& i) { return i.value; }), 7);
    EXPECT_EQ(guarded<Instance>(nullptr, "get", -1, [](Instance& i) { return i.value; }), -1);
    clap_plugin empty{};
    // A zero-initialised plugin has null `plugin_data`, so it gets the neutral answer without
    // running the lambda and without logging.
    EXPECT_EQ(guarded<Instance>(&empty, "get", -1, [](Instance& i) { return i.value; }), -1);
    EXPECT_TRUE(host.lines().empty());

    guarded_void<Instance>(&plugin, "reset", [](Instance&) { throw std::logic_error("stop"); });
    ASSERT_EQ(host.lines().size(), 1u);
    EXPECT_EQ(host.lines()[0].second, "reset: stop");
}

TEST(GuardTest, LongMessagesAreCutOnACharacterBoundary) {
    LogHost host;
    // 1021 bytes of "ü" (2 bytes each) after "w: " cannot end inside a character.
    std::string msg;
    while (msg.size() < 1100) msg += "\xC3\xBC";
    guarded_void(host.host(), "w", [&] { throw std::runtime_error(msg); });
    ASSERT_EQ(host.lines().size(), 1u);
    const std::string& line = host.lines()[0].second;
    EXPECT_LE(line.size(), 1023u);
    // Removing the 3-byte "w: " prefix must leave an even count. For example, a 1023-byte line
    // keeps 1020 bytes, which is 510 whole characters.
    EXPECT_EQ((line.size() - 3) % 2, 0u);
}

struct CutCase {
    const char* name;
    std::string text;
    std::size_t capacity;
    const char* expected;
};

TEST(StringsTest, WriteCstrCutsToTheBufferWithoutSplittingCharacters) {
    // Capacity counts the terminating NUL, so 4 leaves room for three bytes, and a two-byte
    // character that would need the fourth is dropped whole.
    const CutCase cases[] = {
        {"fits", "abc", 4, "abc"},
        {"cut ascii", "abcdef", 4, "abc"},
        {"cut before a two-byte char", "ab\xC3\xA9", 4, "ab"},
        {"three-byte char fits exactly", "\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
        {"empty text", "", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        // Filling with 'x' makes a missing terminator show up as extra characters in
        // `EXPECT_STREQ`.
        std::memset(buf, 'x', sizeof buf);
        ASSERT_TRUE(write_cstr(c.text, buf, c.capacity));
        EXPECT_STREQ(buf, c.expected);
    }
    char one = 'x';
    // With zero capacity there is no room even for the NUL, so the call fails and leaves the byte
    // unchanged.
    EXPECT_FALSE(write_cstr("a", &one, 0));
    EXPECT_EQ(one, 'x');
    EXPECT_FALSE(write_cstr("a", nullptr, 8));
}

TEST(StringsTest, IdEqualsComparesLengthAndBytes) {
    EXPECT_TRUE(id_equals("clap.gui", "clap.gui"));
    EXPECT_FALSE(id_equals("clap.gui2", "clap.gui"));
    EXPECT_FALSE(id_equals("clap.gu", "clap.gui"));
    EXPECT_FALSE(id_equals(nullptr, "clap.gui"));
}

}  // namespace
}  // namespace clap_abi
