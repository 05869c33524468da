/*
 * Tests for the state blob codec, run against hand-built and encoded byte vectors. The format the
 * helpers below write is the four magic bytes, a little-endian u32 version, a u32 value count and
 * that many (id, float bits) pairs. Version 2 and later add the zoom as float bits, and version 3
 * adds a u32 count of UI pairs. The fixture builds the ParamIds from testkit::PARAMS once and
 * starts `values` at each parameter's default. Tests then compare decode results, or DecodeError
 * kinds and texts, against expected values.
 */
#include "ondrel-clap/state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "testkit/params.h"

namespace {

using namespace ondrel_clap::state;
using Bytes = std::vector<std::uint8_t>;
using K = DecodeError::Kind;

struct StateBlob : ::testing::Test {
    StateBlob() : ids(std::get<ondrel_clap::params::ParamIds>(ondrel_clap::params::ParamIds::make(testkit::PARAMS))) {
        for (const auto& p : testkit::PARAMS) values.push_back(p.default_value);
    }
    std::variant<DecodedState, DecodeError> decode_bytes(const Bytes& b) const { return decode(b, ids); }
    DecodeError error_of(const Bytes& b) const { return std::get<DecodeError>(decode_bytes(b)); }

    // A hand-made blob of the given version with the given (id, value) pairs.
    static Bytes blob(std::uint32_t version, const std::vector<std::pair<std::uint32_t, float>>& pairs,
                      float zoom = 1.0f) {
        // Each u32 is pushed low byte first; floats go in as their bit pattern.
        Bytes b = {'O', 'N', 'D', 'R'};
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
        };
        u32(version);
        u32(static_cast<std::uint32_t>(pairs.size()));
        for (auto [id, v] : pairs) {
            u32(id);
            u32(std::bit_cast<std::uint32_t>(v));
        }
        if (version >= 2) u32(std::bit_cast<std::uint32_t>(zoom));
        // Version 3 adds the UI pair count, written as zero here.
        if (version >= 3) u32(0);
        return b;
    }

    ondrel_clap::params::ParamIds ids;
    std::vector<float> values;
};

TEST_F(StateBlob, RoundTripsValuesZoomAndUiPairs) {
    values[testkit::CUTOFF] = 440.0f;
    values[testkit::SPLIT_POINT] = 12.0f;
    // Keys may repeat: both "preset.name" pairs must come back, in order.
    const UiPairs ui = {{"page.main", "2"}, {"preset.name", "Glass \u2014 Pad"}, {"preset.name", "dup"}};
    const Bytes b = encode(testkit::PARAMS, values, ui, 1.5f);
    constexpr std::uint32_t N = testkit::PARAM_COUNT;
    // The size is 12 header bytes plus 8 per value, 4 for the zoom and 4 for the UI count. Each
    // pair then adds a 2-byte length and its bytes for the key and the value. For example,
    // "preset.name" is 11 bytes and "Glass — Pad" 13, the dash taking three.
    EXPECT_EQ(b.size(), 12 + 8 * N + 4 + 4 + (2 + 9 + 2 + 1) + (2 + 11 + 2 + 13) + (2 + 11 + 2 + 3));
    const auto s = std::get<DecodedState>(decode_bytes(b));
    ASSERT_EQ(s.values.size(), N);
    for (std::uint32_t i = 0; i < N; ++i) {
        // Encoded values come back with each parameter's index as its id.
        EXPECT_EQ(s.values[i].first, i);
        EXPECT_EQ(s.values[i].second, values[i]);
    }
    EXPECT_EQ(s.zoom, 1.5f);
    EXPECT_EQ(s.ui, ui);
}

TEST_F(StateBlob, RefusesWhatItCannotRead) {
    // Under four bytes is reported as BadMagic, not Truncated. With the right magic, 11 bytes is
    // Truncated.
    EXPECT_EQ(error_of({'O', 'N', 'D'}), (DecodeError{K::BadMagic}));
    EXPECT_EQ(error_of({'X', 'N', 'D', 'R', 3, 0, 0, 0, 0, 0, 0, 0}), (DecodeError{K::BadMagic}));
    EXPECT_EQ(error_of({'O', 'N', 'D', 'R', 3, 0, 0, 0, 0, 0, 0}), (DecodeError{K::Truncated}));
    Bytes v4 = blob(3, {});
    v4[4] = 4;
    EXPECT_EQ(error_of(v4).text(), "state version 4 is newer than this build supports (3)");
    Bytes v0 = blob(1, {});
    v0[4] = 0;
    EXPECT_EQ(error_of(v0).kind, K::InvalidVersion);

    // The count says N but only N - 1 pairs are there.
    Bytes short_by_one = encode(testkit::PARAMS, values, {}, 1.0f);
    // This keeps N-1 full pairs plus 4 bytes of the Nth, while the count still says N.
    short_by_one.resize(12 + 8 * (testkit::PARAM_COUNT - 1) + 4);
    EXPECT_EQ(error_of(short_by_one), (DecodeError{K::Truncated}));
    // A count near 2^32 must not wrap the size check.
    Bytes huge = blob(1, {});
    // The count becomes 0xFFFFFFFF. Eight bytes per pair would wrap a 32-bit size, and the decoder
    // must still see the blob as too short.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
    EXPECT_EQ(error_of(huge), (DecodeError{K::Truncated}));
    // UI pairs cut inside a value.
    Bytes cut_ui = encode(testkit::PARAMS, values, {{"k", "value"}}, 1.0f);
    // Dropping the last byte cuts the value "value" short by one.
    cut_ui.pop_back();
    EXPECT_EQ(error_of(cut_ui), (DecodeError{K::Truncated}));

    EXPECT_EQ(DecodeError{K::BadMagic}.text(), "not ondrel state (bad magic)");
    EXPECT_EQ(DecodeError{K::Truncated}.text(), "state is truncated");
}

TEST_F(StateBlob, OlderVersionsAndUnknownIds) {
    const auto v1 = std::get<DecodedState>(
        decode_bytes(blob(1, {{testkit::CUTOFF, 500.0f}, {4294967295u, 1.0f}, {1000, 2.0f}, {testkit::LEVEL, 0.5f}})));
    ASSERT_EQ(v1.values.size(), 2u);
    EXPECT_EQ(v1.values[0], (std::pair<std::uint32_t, float>{testkit::CUTOFF, 500.0f}));
    EXPECT_EQ(v1.values[1], (std::pair<std::uint32_t, float>{testkit::LEVEL, 0.5f}));
    EXPECT_FALSE(v1.zoom.has_value());
    EXPECT_FALSE(v1.ui.has_value());

    struct ZoomCase {
        float stored;
        std::optional<float> loaded;
    };
    // Stored zooms come back moved to supported values: 1.3 to 1.25, and both 0.875 and -5 to
    // 0.75. NaN and infinity give no zoom at all.
    const ZoomCase zooms[] = {{1.3f, 1.25f},
                              {0.875f, 0.75f},
                              {-5.0f, 0.75f},
                              {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
                              {std::numeric_limits<float>::infinity(), std::nullopt}};
    for (const auto& z : zooms) {
        SCOPED_TRACE(z.stored);
        EXPECT_EQ(std::get<DecodedState>(decode_bytes(blob(2, {}, z.stored))).zoom, z.loaded);
    }
    // Bytes after the version's last field are ignored.
    Bytes tail = blob(2, {{testkit::LEVEL, 0.25f}});
    tail.push_back(0xAB);
    EXPECT_EQ(std::get<DecodedState>(decode_bytes(tail)).values.size(), 1u);
}

TEST_F(StateBlob, LongTextsAreCutOnCharacterBoundaries) {
    // Texts are limited to 65535 bytes, the 2-byte length's maximum. The ASCII text is cut there;
    // the multi-byte one loses its whole two-byte character rather than half of it.
    const std::string ascii(70000, 'a');
    std::string multi(65534, 'b');
    multi += "\u00E9tc";  // bytes 65534 and 65535 are one character
    const auto s =
        std::get<DecodedState>(decode_bytes(encode(testkit::PARAMS, values, {{"a", ascii}, {"m", multi}}, 1.0f)));
    EXPECT_EQ((*s.ui)[0].second, std::string(65535, 'a'));
    EXPECT_EQ((*s.ui)[1].second, std::string(65534, 'b'));

    // Invalid UTF-8 in a stored key comes back with replacement characters.
    Bytes b = blob(3, {});
    // Replace the zero UI count with one pair: key length 2 with bytes 0xFF and 'k', then value
    // length 1 and 'v'.
    b.resize(b.size() - 4);
    const std::uint8_t ui_bytes[] = {1, 0, 0, 0, 2, 0, 0xFF, 'k', 1, 0, 'v'};
    b.insert(b.end(), std::begin(ui_bytes), std::end(ui_bytes));
    const auto bad = std::get<DecodedState>(decode_bytes(b));
    ASSERT_EQ(bad.ui->size(), 1u);
    EXPECT_EQ((*bad.ui)[0].first, "\uFFFDk");
    EXPECT_EQ((*bad.ui)[0].second, "v");
}

}  // namespace
