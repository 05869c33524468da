/*
 * Tests faceplate rasters. choose_variant picks which stored PNG scale serves a requested scale,
 * and EmbeddedRaster decodes it and resizes it to the target. The raster also keeps a two-scale
 * cache, prefetches on a worker, gives a clear-colour image when no variant exists, and takes
 * named assets that arrive later through the assets registry. Corrupt PNGs stop with the decoder's
 * message, and SkinCache shares entries by record identity. The images are solid or patterned PNGs
 * encoded in the test, so a result's size and colour show which variant served it.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/invariant.h"
#include "ondrel-core/assets.h"
#include "ondrel-core/messages.h"
#include "ondrel-core/raster.h"
#include "platform/raster/png.h"

namespace {

using ondrel_core::raster::EmbeddedPngs;
using ondrel_core::raster::EmbeddedRaster;
using ondrel_core::raster::PngSourceKind;
using ondrel_core::raster::PngVariant;
using Px = std::array<std::uint8_t, 4>;

std::vector<std::uint8_t> solid_png(std::uint32_t w, std::uint32_t h, Px colour) {
    auto pm = raster::Pixmap::make(w, h);
    pm->fill(raster::Color::from_rgba8(colour[0], colour[1], colour[2], colour[3]));
    return *raster::encode_png(pm->as_ref());
}

constexpr Px RED{200, 0, 0, 255};
constexpr Px GREEN{0, 200, 0, 255};
constexpr Px BLUE{0, 0, 200, 255};
// Channels are fractions of 255, so the clear colour reads back as (32, 32, 36, 255).
constexpr raster::Color FACEPLATE_CLEAR{32 / 255.0f, 32 / 255.0f, 36 / 255.0f, 1.0f};

// The faceplate-sized image at 1.0 (red), 1.5 (green) and 2.0 (blue), encoded once.
struct Faceplate {
    std::vector<std::uint8_t> at1 = solid_png(1060, 586, RED);
    std::vector<std::uint8_t> at15 = solid_png(1590, 879, GREEN);
    std::vector<std::uint8_t> at2 = solid_png(2120, 1172, BLUE);
    PngVariant variants[3] = {{1.0f, at1, {}}, {1.5f, at15, {}}, {2.0f, at2, {}}};
    EmbeddedPngs pngs{PngSourceKind::Embedded, variants, 1060.0f, 586.0f};
};

const Faceplate& faceplate() {
    static const Faceplate f;
    return f;
}

// Trace over shuffled: 1.25 is reached by 2.0 at index 0 and by 1.5 at indices 2 and 3, and the
// smallest, first one is index 2. For 0.5, 1.0 at index 1 is the smallest that reaches it. 9.0 is
// reached by none, so the largest, 2.0 at index 0, is chosen. No variants gives nullopt.
TEST(VariantChoiceTest, SmallestReachingElseLargestBelowFirstAmongEquals) {
    const PngVariant stored[] = {{1.0f, {}, {}}, {1.5f, {}, {}}, {2.0f, {}, {}}};
    const PngVariant shuffled[] = {{2.0f, {}, {}}, {1.0f, {}, {}}, {1.5f, {}, {}}, {1.5f, {}, {}}};
    struct Case {
        std::span<const PngVariant> variants;
        float scale;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {stored, 0.75f, 0},  {stored, 1.0f, 0},   {stored, 1.25f, 1},       {stored, 1.5f, 1},
        {stored, 2.0f, 2},   {stored, 2.5f, 2},   {stored, 3.0f, 2},        {shuffled, 1.25f, 2},
        {shuffled, 0.5f, 1}, {shuffled, 9.0f, 0}, {{}, 1.0f, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(ondrel_core::raster::choose_variant(c.variants, c.scale, [](const PngVariant&) { return true; }),
                  c.expected);
    }
    // Only available variants count.
    EXPECT_EQ(ondrel_core::raster::choose_variant(stored, 1.25f, [](const PngVariant& v) { return v.scale != 1.5f; }),
              2u);
}

TEST(EmbeddedRasterTest, DecodesTheChosenVariantAndRescalesToTheTarget) {
    struct Case {
        float scale;
        std::uint32_t w, h;
        Px colour;
    };
    // 0.75 is scaled down from 1.0: 1060·0.75 = 795, 586·0.75 = 439.5 rounds to 440.
    const Case cases[] = {{0.75f, 795, 440, RED}, {1.5f, 1590, 879, GREEN}, {2.5f, 2650, 1465, BLUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EmbeddedRaster r(faceplate().pngs, FACEPLATE_CLEAR);
        const raster::Pixmap& img = r.faceplate(c.scale);
        EXPECT_EQ(img.width(), c.w);
        EXPECT_EQ(img.height(), c.h);
        EXPECT_EQ(img.pixel(0, 0), c.colour);
        EXPECT_EQ(img.pixel(c.w / 2, c.h / 2), c.colour);
        EXPECT_EQ(img.pixel(c.w - 1, c.h - 1), c.colour);
        EXPECT_FALSE(r.is_stand_in(c.scale));
    }
}

// cached_scales lists scales from least to most recently used, and decode_count counts PNG
// decodes.
TEST(EmbeddedRasterTest, CacheKeepsTwoScalesMostRecentLast) {
    EmbeddedRaster r(faceplate().pngs, FACEPLATE_CLEAR);
    struct Step {
        float scale;
        std::vector<float> cached;
        std::uint64_t decodes;
    };
    const Step steps[] = {{1.0f, {1.0f}, 1},
                          {1.5f, {1.0f, 1.5f}, 2},
                          {1.0f, {1.5f, 1.0f}, 2},   // a hit: no decode, moved to the end
                          {2.0f, {1.0f, 2.0f}, 3}};  // evicts 1.5, the oldest
    for (const auto& s : steps) {
        SCOPED_TRACE(s.scale);
        r.faceplate(s.scale);
        EXPECT_EQ(r.cached_scales(), s.cached);
        EXPECT_EQ(r.decode_count(), s.decodes);
    }
    // size() is the logical size, whatever scales are cached.
    EXPECT_EQ(r.size(), (std::pair<float, float>{1060.0f, 586.0f}));
}

// A picture whose every pixel differs from its neighbours, so a resampled or misplaced copy shows.
std::vector<std::uint8_t> pattern_png(std::uint32_t w, std::uint32_t h) {
    auto pm = raster::Pixmap::make(w, h);
    auto px = pm->data_mut();
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const auto n = static_cast<std::uint32_t>(i / 4);
        px[i] = static_cast<std::uint8_t>(n * 7);
        px[i + 1] = static_cast<std::uint8_t>(n / w * 13);
        px[i + 2] = static_cast<std::uint8_t>(n * 31 / 3);
        px[i + 3] = 255;
    }
    return *raster::encode_png(pm->as_ref());
}

TEST(EmbeddedRasterTest, PrefetchedImagesEqualDecodedOnesAndJoinTheCache) {
    const auto at1 = pattern_png(120, 66);
    const auto at2 = pattern_png(240, 132);
    const PngVariant variants[] = {{1.0f, at1, {}}, {2.0f, at2, {}}};
    const EmbeddedPngs pngs{PngSourceKind::Embedded, variants, 120.0f, 66.0f};
    // As stored, and resampled from the variant above and below.
    for (const float scale : {2.0f, 1.5f, 2.5f}) {
        SCOPED_TRACE(scale);
        EmbeddedRaster direct(pngs, FACEPLATE_CLEAR);
        EmbeddedRaster ahead(pngs, FACEPLATE_CLEAR);
        ahead.prefetch(scale);
        // A second prefetch of the same scale starts no new decode; the count stays 1.
        ahead.prefetch(scale);  // already on its way
        EXPECT_TRUE(ahead.prefetching());
        EXPECT_EQ(ahead.decode_count(), 1u);
        const raster::Pixmap& want = direct.faceplate(scale);
        // Takes over the prefetched image without decoding again.
        const raster::Pixmap& got = ahead.faceplate(scale);
        EXPECT_FALSE(ahead.prefetching());
        ASSERT_EQ(got.width(), want.width());
        ASSERT_EQ(got.height(), want.height());
        EXPECT_TRUE(std::ranges::equal(got.data(), want.data()));
        EXPECT_EQ(ahead.decode_count(), 1u);
    }

    // A prefetch for a cached scale does nothing; one the caller moved on from is cached all the same.
    EmbeddedRaster r(pngs, FACEPLATE_CLEAR);
    r.faceplate(1.0f);
    // 1.0 is already cached, so no worker starts.
    r.prefetch(1.0f);
    EXPECT_FALSE(r.prefetching());
    r.prefetch(2.0f);
    // A cache hit on 1.0 while 2.0 is in flight. 2.0 still enters the cache, and 1.0, just used,
    // ends up last.
    EXPECT_EQ(r.faceplate(1.0f).width(), 120u);
    EXPECT_EQ(r.cached_scales(), (std::vector<float>{2.0f, 1.0f}));
    EXPECT_EQ(r.decode_count(), 2u);
    // Destroyed with an image on its way: the worker is joined, nothing outlives the raster.
    EmbeddedRaster dropped(pngs, FACEPLATE_CLEAR);
    dropped.prefetch(1.5f);
}

TEST(EmbeddedRasterTest, NoVariantGivesAClearStandInThatHitsWhileTheGenerationHolds) {
    const EmbeddedPngs empty{PngSourceKind::Embedded, {}, 10.0f, 6.0f};
    EmbeddedRaster r(empty, FACEPLATE_CLEAR);
    // With no variant, the image is the logical size times the scale, 10·1.5 = 15 by 6·1.5 = 9,
    // filled with the clear colour.
    const raster::Pixmap& img = r.faceplate(1.5f);
    EXPECT_EQ(img.width(), 15u);
    EXPECT_EQ(img.height(), 9u);
    EXPECT_EQ(img.pixel(7, 4), (Px{32, 32, 36, 255}));
    EXPECT_TRUE(r.is_stand_in(1.5f));
    // 1.0 was never requested.
    EXPECT_FALSE(r.is_stand_in(1.0f));
    const std::uint8_t* first = img.data().data();
    EXPECT_EQ(r.faceplate(1.5f).data().data(), first);  // a cache hit keeps the same pixels
    EXPECT_EQ(r.cached_scales().size(), 1u);
}

TEST(EmbeddedRasterTest, NamedAssetIsWantedThenReplacesTheStandIn) {
    const PngVariant variants[] = {{1.0f, {}, "raster_test.low"}, {2.0f, {}, "raster_test.high"}};
    // Assets kind: each variant names an asset instead of carrying bytes.
    const EmbeddedPngs named{PngSourceKind::Assets, variants, 4.0f, 2.0f};
    EmbeddedRaster r(named, raster::Color::transparent());
    // Registers the preferred variant's name with assets::wanted().
    r.want(1.0f);
    const auto& wanted = ondrel_core::assets::wanted();
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(wanted.back(), "raster_test.low");

    // Only the 2.0 asset arrives: 1.0 is drawn from it, still provisional since 1.0 is preferred.
    ondrel_core::assets::put("raster_test.high", solid_png(8, 4, BLUE));
    // The 8 × 4 image at 2.0 is scaled down to 4 × 2 for 1.0.
    EXPECT_EQ(r.faceplate(1.0f).pixel(1, 1), BLUE);
    EXPECT_TRUE(r.is_stand_in(1.0f));
    EXPECT_EQ(r.decode_count(), 1u);
    // A hit while the asset generation is unchanged: no new decode.
    EXPECT_EQ(r.faceplate(1.0f).width(), 4u);
    EXPECT_EQ(r.decode_count(), 1u);

    // The preferred asset arrives; the generation moves and the stand-in is replaced.
    ondrel_core::assets::put("raster_test.low", solid_png(4, 2, RED));
    EXPECT_EQ(r.faceplate(1.0f).pixel(1, 1), RED);
    EXPECT_FALSE(r.is_stand_in(1.0f));
    EXPECT_EQ(r.decode_count(), 2u);
    EXPECT_EQ(r.cached_scales(), std::vector<float>{1.0f});
}

TEST(EmbeddedRasterTest, CorruptPngStopsWithTheDecodersMessage) {
    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
    const PngVariant variants[] = {{1.5f, junk, {}}};
    const EmbeddedPngs pngs{PngSourceKind::Embedded, variants, 4.0f, 4.0f};
    // The expected text embeds the decoder's own error for the same bytes.
    const std::string expected = "faceplate PNG for scale 1.5 (embedded) is corrupt: " + raster::decode_png(junk).error;
    // Decoded on demand, or ahead on a worker: the stop comes where the image is taken over.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        EmbeddedRaster r(pngs, raster::Color::transparent());
        // When decoded on a worker, the error is held until faceplate takes the image.
        if (ahead) r.prefetch(1.0f);
        try {
            r.faceplate(1.0f);
            FAIL() << "no stop";
        } catch (const base::Invariant& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

// A minimal record holding only the frames span passed to SkinCache::get.
struct TestSkin {
    std::span<const EmbeddedPngs> frames;
};

TEST(SkinCacheTest, SharesByRecordIdentityNotContents) {
    static const PngVariant v[] = {{1.0f, {}, "raster_test.skin0"}};
    static const PngVariant w[] = {{1.0f, {}, "raster_test.skin1"}};
    static const EmbeddedPngs frames[] = {{PngSourceKind::Assets, v, 2.0f, 2.0f},
                                          {PngSourceKind::Assets, w, 2.0f, 2.0f}};
    static const TestSkin a{frames};
    // Same contents at another address, so it gets a separate entry.
    static const TestSkin b{frames};  // same contents, another record
    ondrel_core::raster::SkinCache cache;
    const auto ra = cache.get(a);
    const auto rb = cache.get(b);
    EXPECT_FALSE(ra.same_as(rb));
    EXPECT_TRUE(cache.get(a).same_as(ra));
    EXPECT_EQ(cache.size(), 2u);

    auto skin = ra.try_borrow_mut();
    ASSERT_TRUE(skin.has_value());
    EXPECT_EQ((*skin)->frame_count(), 2u);
    // Asking for one frame at a new scale wants every frame at it.
    EXPECT_EQ((*skin)->frame(0, 1.0f).width(), 2u);
    const auto& wanted = ondrel_core::assets::wanted();
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), "raster_test.skin1"), wanted.end());
    // Index 2 is past the two frames.
    EXPECT_THROW((*skin)->frame(2, 1.0f), base::Invariant);
}

}  // namespace
