/*
 * Checks the pure text helpers with table cases: key names for keysyms and the printable filter,
 * then uri-list parsing, where each item either becomes a decoded local path or counts as refused,
 * and a list over the item limit yields no result at all.
 */
#include "platform/x11/text.h"

#include <gtest/gtest.h>

namespace {

using namespace x11_shell::text;

TEST(KeyNames, NamedKeysModifiersAndCharacters) {
    EXPECT_EQ(key_name(0xff0d), "Enter");
    EXPECT_EQ(key_name(0xff52), "ArrowUp");
    EXPECT_EQ(key_name(0xff56), "PageDown");
    EXPECT_EQ(key_name(0xffe1), "Shift");
    EXPECT_EQ(key_name(0xffe3), "Control");
    EXPECT_EQ(key_name('a'), "");
    EXPECT_EQ(printable("ä"), "ä");
    EXPECT_EQ(printable("\r"), "");
    EXPECT_EQ(printable("\x7f"), "");
}

TEST(UriList, OnlyLocalFilesArePercentDecodedPaths) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
        std::size_t refused;
    };
    // The fourth case refuses three items: a foreign scheme, a non-local host and a host-less smb
    // URI. The fifth refuses a bad escape, a cut escape, an escaped NUL and a query, one line
    // each.
    const Case cases[] = {
        {"file:///home/a/b.presetbank\r\n", {"/home/a/b.presetbank"}, 0},
        {"file:///tmp/with%20space%E2%9C%93\nfile://localhost/x", {"/tmp/with space\xE2\x9C\x93", "/x"}, 0},
        {"# comment\r\nFILE:///upper\r\n\r\n", {"/upper"}, 0},
        {"http://example.org/a\nfile://otherhost/etc/passwd\nsmb:///x", {}, 3},
        {"file:///bad%zz\nfile:///cut%2\nfile:///nul%00x\nfile:///q?x=1\nfile:///ok", {"/ok"}, 4},
        {"file:relative\nfile://\nfile:///a%2Fb", {"/a/b"}, 2},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const auto got = parse_uri_list(c.list);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->paths, c.paths);
        EXPECT_EQ(got->refused, c.refused);
    }
    // Raw control bytes, a NUL above all, make no path.
    using namespace std::string_view_literals;
    // The sv literal keeps the embedded NUL, where a plain C string would end at it.
    const auto raw = parse_uri_list("file:///a\0b\nfile:///t\tab\nfile:///ok"sv);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->paths, std::vector<std::string>{"/ok"});
    EXPECT_EQ(raw->refused, 2u);
}

TEST(UriList, TooManyItemsIsRefusedWhole) {
    std::string list;
    for (int i = 0; i < 10000; ++i) list += "file:///tmp/f" + std::to_string(i) + "\r\n";
    // 10000 items exceed the default limit of 1024. The same list passes with a limit of exactly
    // 10000, so only a count above the limit is refused.
    EXPECT_FALSE(parse_uri_list(list));
    EXPECT_TRUE(parse_uri_list(list, 10000));
    EXPECT_EQ(parse_uri_list("file:///a\nfile:///b", 2)->paths.size(), 2u);
    // Refused items count toward the limit too: the third, http, item pushes the count past 2.
    EXPECT_FALSE(parse_uri_list("file:///a\nfile:///b\nhttp://c", 2));
}

}  // namespace
