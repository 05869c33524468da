#pragma once
#include <array>
#include <cstddef>

#include "ondrel-core/input/embedded_pngs.h"

// The faceplate's images in one numbered list: the background, the three page images and every
// skin frame. The artwork tool draws them in this order and writes their PNG variants; the build
// compiles those into VARIANTS, from which the faceplate's image sets are made.
namespace qel7d::faceplate::images {

// Every image is stored at these scales, with pixel sizes round(logical size × scale).
inline constexpr std::array<float, 3> SCALES = {1.0f, 1.5f, 2.0f};
inline constexpr std::size_t SCALE_COUNT = SCALES.size();

// First image of each set; a skin's frames follow one another.
enum Image : std::size_t {
    BACKGROUND,
    PAGE_LAYER1,
    PAGE_LAYER2,
    PAGE_EFFECTS,
    WAVE_OSC_FRAMES,                        // 9 frames each for the knobs:
    WAVE_LFO_FRAMES = WAVE_OSC_FRAMES + 9,  // pointer, then 8 body phases
    KNOB_36_FRAMES = WAVE_LFO_FRAMES + 9,
    KNOB_48_FRAMES = KNOB_36_FRAMES + 9,
    FADER_18X82_FRAMES = KNOB_48_FRAMES + 9,  // 4 each: track, lit track, cap, dimmed cap
    FADER_18X110_FRAMES = FADER_18X82_FRAMES + 4,
    FADER_20X136_FRAMES = FADER_18X110_FRAMES + 4,
    FADER_24X130_FRAMES = FADER_20X136_FRAMES + 4,
    FADER_24X146_FRAMES = FADER_24X130_FRAMES + 4,
    SWITCH_16X16_FRAMES = FADER_24X146_FRAMES + 4,  // 2 each: off, on
    SWITCH_17X17_FRAMES = SWITCH_16X16_FRAMES + 2,
    ROCKER_UPRIGHT_FRAMES = SWITCH_17X17_FRAMES + 2,  // 2 each: the two positions
    ROCKER_LYING_FRAMES = ROCKER_UPRIGHT_FRAMES + 2,
    TAB_FRAMES = ROCKER_LYING_FRAMES + 2,  // 2, shared by the three tabs: unselected, selected
    IMAGE_COUNT = TAB_FRAMES + 2,
};

// PNG variants of every image, scales in SCALES order. Made at build time from the tool's output.
extern const ondrel_core::raster::PngVariant VARIANTS[IMAGE_COUNT][SCALE_COUNT];

}  // namespace qel7d::faceplate::images
