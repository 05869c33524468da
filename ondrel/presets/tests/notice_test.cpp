#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "ondrel/messages.h"

namespace {

namespace m = ondrel::messages;

// A name a notice quotes is cut to a bounded length, however long it is; what the notice does not
// quote (a reason, a count, a kind) stays whole, and short names stay byte for byte.
TEST(Notices, QuotedNamesAreCutToABoundedLength) {
    const std::string huge(900'000, 'n');
    const std::string shown = std::string(base::SHOWN_NAME_MAX, 'n') + "\u2026";
    const std::string reason(2000, 'r');
    struct Case {
        std::string notice, expected;
    };
    const Case cases[] = {
        {m::fill(m::SAVED, "Pad 3"), "Saved \u201cPad 3\u201d"},
        {m::fill(m::SAVE_FAILED, huge, reason), "Couldn't save \u201c" + shown + "\u201d: " + reason},
        {m::fill(m::EXPORTED, std::string_view(huge)), "Exported \u201c" + shown + "\u201d"},
        {m::fill(m::DELETE_FOLDER_MANY, huge.c_str(), 12), "Delete \u201c" + shown + "\u201d and its 12 presets?"},
        {m::fill(m::NAME_TAKEN, huge, m::A_FOLDER, "Keys"), "\"" + shown + "\" is taken by a folder called \"Keys\""},
        {m::fill(m::IMPORT_FAILED, reason), "Couldn't import: " + reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 40));
        EXPECT_EQ(c.notice, c.expected);
    }
}

}  // namespace
