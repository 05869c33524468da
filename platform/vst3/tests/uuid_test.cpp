#include "platform/vst3/uuid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vst3/text.h"

namespace vst3_face {
namespace {

std::string hex(const Sha1Digest& d) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s.push_back(HEX[b >> 4]);
        s.push_back(HEX[b & 15]);
    }
    return s;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UuidTest, Sha1KnownVectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(hex(sha1(bytes_of(c.text))), c.digest);
    }
    Sha1 pieces;  // the same digest whatever the cut
    pieces.update(bytes_of("ab"));
    pieces.update(bytes_of("c"));
    EXPECT_EQ(hex(pieces.finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(UuidTest, Version5InDnsNameSpace) {
    EXPECT_EQ(uuid_text(UUID_DNS_NAMESPACE), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // The published example of name-based UUIDs in the DNS name space.
    EXPECT_EQ(uuid_text(uuid_v5(UUID_DNS_NAMESPACE, "python.org")), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    const Iid ours = uuid_v5(UUID_DNS_NAMESPACE, "labs.korvane.qel7d");
    EXPECT_EQ(ours.bytes[6] >> 4, 5);
    EXPECT_EQ(ours.bytes[8] & 0xC0, 0x80);
    EXPECT_NE(ours, uuid_v5(UUID_DNS_NAMESPACE, "labs.korvane.qel7e"));
}

TEST(TextTest, Utf16BothWays) {
    TChar buf[8];
    write_utf16("Gain \xC3\xA9", buf, 8);  // "Gain é"
    EXPECT_EQ(std::u16string(buf), u"Gain \u00e9");
    EXPECT_EQ(from_utf16(buf, 8), "Gain \xC3\xA9");
    // A character outside the basic plane takes two units and is never split.
    write_utf16("abcdef\xF0\x9F\x8E\xB9", buf, 8);
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    write_utf16("abcde\xF0\x9F\x8E\xB9", buf, 8);
    EXPECT_EQ(from_utf16(buf, 8), "abcde\xF0\x9F\x8E\xB9");
    const TChar lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(from_utf16(lone, 4),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(from_utf16(nullptr, 4), "");
}

TEST(TextTest, Utf8FieldsCutOnCharacterBoundary) {
    char field[5];
    write_utf8("ab\xC3\xA9\xC3\xA9", field, 5);  // "abéé": 6 bytes, room for 4
    EXPECT_STREQ(field, "ab\xC3\xA9");
    write_utf8("abc\xC3\xA9", field, 5);  // the é would be cut in half
    EXPECT_STREQ(field, "abc");
}

}  // namespace
}  // namespace vst3_face
