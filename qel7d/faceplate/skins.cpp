/*
 * Builds, at compile time, the constant image tables behind the faceplate: the background, three
 * page images and the frame sets of sixteen skins, plus the page group and the layout that ties
 * them to CONTROLS. image() wraps one entry of images::VARIANTS with the logical size it is drawn
 * at. knob_frames, fader_frames and pair_frames read runs of consecutive image indices that start
 * at an Image constant. Each Skin pairs a name with one frame array, a sweep and a step, and
 * skins::ALL lists the skins in a fixed order that the tests check. Every table is constinit, so
 * it is built during constant initialization rather than by a dynamic initializer.
 */
#include <array>
#include <cstddef>

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/faceplate/images.h"

namespace qel7d::faceplate {
namespace {

using ondrel_core::raster::PngSourceKind;
using images::Image;

// width and height are the logical size at scale 1; the artwork test expects each variant to
// decode to that size times its scale, rounded with lround.
constexpr EmbeddedPngs image(std::size_t index, float width, float height) {
    return EmbeddedPngs{PngSourceKind::Embedded, images::VARIANTS[index], width, height};
}

// A knob: the pointer, then the body at eight phases of its 15° rim pattern, all square.
constexpr std::array<EmbeddedPngs, 9> knob_frames(std::size_t first, float side) {
    // Frames are images first to first + 8, so the Image constant must name the pointer and the
    // next eight indices must be the body phases in order.
    std::array<EmbeddedPngs, 9> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = image(first + i, side, side);
    return out;
}

// A fader: track and lit track at the control's size, then two caps 0.6 × the width high (the cap
// height the fader geometry computes for these rectangles).
constexpr std::array<EmbeddedPngs, 4> fader_frames(std::size_t first, float width, float height) {
    // Caps are 0.6 × width, e.g. 24 wide gives 14.4 high. The test compares this with min(0.6 w,
    // 0.25 h), so this holds only while 0.6 w ≤ 0.25 h. For 18 × 82 that is 10.8 against 20.5.
    const float cap = 0.6f * width;
    return {image(first, width, height), image(first + 1, width, height), image(first + 2, width, cap),
            image(first + 3, width, cap)};
}

// Two consecutive images at one shared size, used by switches, rockers and tabs.
constexpr std::array<EmbeddedPngs, 2> pair_frames(std::size_t first, float width, float height) {
    return {image(first, width, height), image(first + 1, width, height)};
}

// Both wave selectors use 40 × 40 knob frames; the other knobs are 36 and 48 square.
constinit const std::array<EmbeddedPngs, 9> WAVE_OSC_IMAGES = knob_frames(Image::WAVE_OSC_FRAMES, 40);
constinit const std::array<EmbeddedPngs, 9> WAVE_LFO_IMAGES = knob_frames(Image::WAVE_LFO_FRAMES, 40);
constinit const std::array<EmbeddedPngs, 9> KNOB_36_IMAGES = knob_frames(Image::KNOB_36_FRAMES, 36);
constinit const std::array<EmbeddedPngs, 9> KNOB_48_IMAGES = knob_frames(Image::KNOB_48_FRAMES, 48);
constinit const std::array<EmbeddedPngs, 4> FADER_18X82_IMAGES = fader_frames(Image::FADER_18X82_FRAMES, 18, 82);
constinit const std::array<EmbeddedPngs, 4> FADER_18X110_IMAGES = fader_frames(Image::FADER_18X110_FRAMES, 18, 110);
constinit const std::array<EmbeddedPngs, 4> FADER_20X136_IMAGES = fader_frames(Image::FADER_20X136_FRAMES, 20, 136);
constinit const std::array<EmbeddedPngs, 4> FADER_24X130_IMAGES = fader_frames(Image::FADER_24X130_FRAMES, 24, 130);
constinit const std::array<EmbeddedPngs, 4> FADER_24X146_IMAGES = fader_frames(Image::FADER_24X146_FRAMES, 24, 146);
constinit const std::array<EmbeddedPngs, 2> SWITCH_16X16_IMAGES = pair_frames(Image::SWITCH_16X16_FRAMES, 16, 16);
constinit const std::array<EmbeddedPngs, 2> SWITCH_17X17_IMAGES = pair_frames(Image::SWITCH_17X17_FRAMES, 17, 17);
// The upright and lying rockers swap width and height. Because 23.3 is not whole, each variant's
// pixel size is rounded, e.g. 23.3 × 1.5 = 34.95 becomes 35.
constinit const std::array<EmbeddedPngs, 2> ROCKER_UPRIGHT_IMAGES =
    pair_frames(Image::ROCKER_UPRIGHT_FRAMES, 23.3f, 36);
constinit const std::array<EmbeddedPngs, 2> ROCKER_LYING_IMAGES = pair_frames(Image::ROCKER_LYING_FRAMES, 36, 23.3f);
// One tab image pair is shared by all three tab skins, so the frames are stored once.
constinit const std::array<EmbeddedPngs, 2> TAB_IMAGES = pair_frames(Image::TAB_FRAMES, 92, 18);

// The page images are drawn at the full panel size, and their order gives page indices 0, 1 and 2
// as used by PageRef.
constinit const std::array<EmbeddedPngs, 3> PAGE_IMAGES = {image(Image::PAGE_LAYER1, WIDTH, HEIGHT),
                                                           image(Image::PAGE_LAYER2, WIDTH, HEIGHT),
                                                           image(Image::PAGE_EFFECTS, WIDTH, HEIGHT)};

// Non-knob skins carry the neutral sweep and step; their widgets do not read them.
constexpr float SWEEP = 270.0f;
// 15 matches the rim pattern period of the knob frames. Only the four knob skins get it; every
// other skin passes 0.
constexpr float KNOB_STEP = 15.0f;

}  // namespace

constinit const EmbeddedPngs FACEPLATE = image(Image::BACKGROUND, WIDTH, HEIGHT);

// The region spans x 10 to 1050 and y 88 to 576 of the 1060 × 586 panel. The space above y 88 is
// left to the header, and every paged control's rect must fit inside this region.
constinit const std::array<PageGroup, 1> PAGES = {PageGroup{"main", PAGE_IMAGES, {10, 88, 1040, 488}}};

// LAYOUT binds the control table to the page groups at panel size; hit testing, radio groups and
// tabs are queried through it.
constinit const Layout LAYOUT{CONTROLS, PAGES, WIDTH, HEIGHT};

namespace skins {
// Knob skins carry the knob step, so a widget can map its angle onto the eight rim phases.
constinit const Skin WAVE_OSC{"wave_osc", WAVE_OSC_IMAGES, SWEEP, KNOB_STEP};
constinit const Skin WAVE_LFO{"wave_lfo", WAVE_LFO_IMAGES, SWEEP, KNOB_STEP};
constinit const Skin KNOB_36{"knob_36", KNOB_36_IMAGES, SWEEP, KNOB_STEP};
constinit const Skin KNOB_48{"knob_48", KNOB_48_IMAGES, SWEEP, KNOB_STEP};
// Fader, switch, rocker and tab skins use step 0.
constinit const Skin FADER_18X82{"fader_18x82", FADER_18X82_IMAGES, SWEEP, 0};
constinit const Skin FADER_18X110{"fader_18x110", FADER_18X110_IMAGES, SWEEP, 0};
constinit const Skin FADER_20X136{"fader_20x136", FADER_20X136_IMAGES, SWEEP, 0};
constinit const Skin FADER_24X130{"fader_24x130", FADER_24X130_IMAGES, SWEEP, 0};
constinit const Skin FADER_24X146{"fader_24x146", FADER_24X146_IMAGES, SWEEP, 0};
constinit const Skin SWITCH_16X16{"switch_16x16", SWITCH_16X16_IMAGES, SWEEP, 0};
constinit const Skin SWITCH_17X17{"switch_17x17", SWITCH_17X17_IMAGES, SWEEP, 0};
constinit const Skin ROCKER_23_3X36{"rocker_23_3x36", ROCKER_UPRIGHT_IMAGES, SWEEP, 0};
constinit const Skin ROCKER_36X23_3{"rocker_36x23_3", ROCKER_LYING_IMAGES, SWEEP, 0};
// The three tab skins differ only by name; they point at the same TAB_IMAGES.
constinit const Skin TAB_L1{"tab_l1", TAB_IMAGES, SWEEP, 0};
constinit const Skin TAB_L2{"tab_l2", TAB_IMAGES, SWEEP, 0};
constinit const Skin TAB_FX{"tab_fx", TAB_IMAGES, SWEEP, 0};

// The order and the count of 16 are checked entry by entry against the test table. A new skin
// needs this size, the list and that table updated together.
constinit const std::array<const Skin*, 16> ALL = {&WAVE_OSC,       &WAVE_LFO,     &KNOB_36,      &KNOB_48,
                                                   &FADER_18X82,    &FADER_18X110, &FADER_20X136, &FADER_24X130,
                                                   &FADER_24X146,   &SWITCH_16X16, &SWITCH_17X17, &ROCKER_23_3X36,
                                                   &ROCKER_36X23_3, &TAB_L1,       &TAB_L2,       &TAB_FX};
}  // namespace skins

}  // namespace qel7d::faceplate
