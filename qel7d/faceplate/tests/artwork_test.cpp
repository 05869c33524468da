/*
 * Decodes the embedded artwork and checks it against the logical sizes in skins.cpp. all_images
 * gathers each distinct EmbeddedPngs once. The first test decodes every scale variant and compares
 * its pixel size with width and height times the scale. The second test samples the background for
 * full opacity and checks that a fader's track frame is fully transparent at every scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ondrel-core/raster.h"
#include "platform/raster/png.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/faceplate/images.h"

namespace {

using namespace qel7d::faceplate;

// Every image of the faceplate once: the background, the page images and each skin's frames.
std::vector<const EmbeddedPngs*> all_images() {
    // Frames are deduplicated by address because the three tab skins share TAB_IMAGES. Without the
    // set, the tab images would be counted three times and the total would no longer match
    // IMAGE_COUNT.
    std::vector<const EmbeddedPngs*> out{&FACEPLATE};
    for (const auto& page : PAGES[0].pages) out.push_back(&page);
    std::set<const EmbeddedPngs*> seen;
    for (const Skin* skin : skins::ALL)
        for (const auto& frame : skin->frames)
            if (seen.insert(&frame).second) out.push_back(&frame);
    return out;
}

TEST(FaceplateArtwork, EveryImageDecodesAtItsSizeAtEveryScale) {
    const auto images = all_images();
    // An equal count means every embedded image is reachable from these tables exactly once.
    EXPECT_EQ(images.size(), std::size_t{images::IMAGE_COUNT});
    for (const EmbeddedPngs* image : images) {
        ASSERT_EQ(image->variants.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& v = image->variants[k];
            SCOPED_TRACE(testing::Message() << image->width << " x " << image->height << " at " << v.scale);
            EXPECT_EQ(v.scale, images::SCALES[k]);
            const auto decoded = raster::decode_png(v.png);
            ASSERT_TRUE(decoded.pixmap) << decoded.error;
            // lround mirrors the rounding of fractional sizes, e.g. a 23.3 wide rocker at 1.5 must
            // decode 35 pixels wide.
            EXPECT_EQ(decoded.pixmap->width(), std::lround(image->width * v.scale));
            EXPECT_EQ(decoded.pixmap->height(), std::lround(image->height * v.scale));
        }
    }
}

TEST(FaceplateArtwork, PanelIsOpaqueAndTrackFramesEmpty) {
    ondrel_core::raster::EmbeddedRaster background(FACEPLATE, {0.125f, 0.125f, 0.14f, 1});
    const auto& p = background.faceplate(1.5f);
    // A decode count of 1 shows the 1.5 request was served by decoding the stored 1.5 variant
    // rather than by resampling another one.
    EXPECT_EQ(background.decode_count(), 1u);  // the stored 1.5 variant, not a resample
    // Sampling every 37th row and 41st column keeps the check cheap; index 3 of a pixel is its
    // alpha.
    for (std::uint32_t y = 0; y < p.height(); y += 37)
        for (std::uint32_t x = 0; x < p.width(); x += 41) ASSERT_EQ(p.pixel(x, y)[3], 255);

    // A fader's track frame is empty: the groove belongs to the page, the skin draws the light.
    ondrel_core::raster::SkinRaster fader = ondrel_core::raster::SkinRaster::of(skins::FADER_24X130);
    for (const float scale : images::SCALES) {
        const auto& track = fader.frame(0, scale);
        // The data is 4 bytes per pixel, so starting at 3 and stepping by 4 visits every alpha
        // byte.
        for (std::size_t i = 3; i < track.data().size(); i += 4) ASSERT_EQ(track.data()[i], 0);
    }
}

}  // namespace
