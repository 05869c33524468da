#pragma once
#include <array>
#include <cstddef>

#include "ondrel-core/input/embedded_pngs.h"
#include "ondrel-core/input/layout.h"

// The instrument's faceplate as constant data: 240 placed controls, the one page group of three
// pages, the background artwork and the sixteen control skins. Everything is constant-initialised
// with static lifetime and read by reference from any thread; nothing copies or frees it.
namespace qel7d::faceplate {

using ondrel_core::layout::Control;
using ondrel_core::layout::Layout;
using ondrel_core::layout::PageGroup;
using ondrel_core::layout::Skin;
using ondrel_core::raster::EmbeddedPngs;

inline constexpr std::size_t CONTROL_COUNT = 240;
inline constexpr float WIDTH = 1060.0f;  // logical pixels
inline constexpr float HEIGHT = 586.0f;

// First rows of the three pages of "main"; rows below 10 are the always-shown header strip.
inline constexpr std::size_t LAYER1_FIRST = 10;
inline constexpr std::size_t LAYER2_FIRST = 99;
inline constexpr std::size_t EFFECTS_FIRST = 189;

extern const std::array<Control, CONTROL_COUNT> CONTROLS;
// "main": the Layer 1, Layer 2 and effects pages over the region (10, 88, 1040, 488).
extern const std::array<PageGroup, 1> PAGES;
// The background: the brushed panel with the header strip, 1060 × 586 at scales 1, 1.5 and 2.
extern const EmbeddedPngs FACEPLATE;
extern const Layout LAYOUT;

namespace skins {
extern const Skin WAVE_OSC;        // 9 frames 40 × 40: pointer, eight body phases; sweep 270, step 15
extern const Skin WAVE_LFO;        // likewise
extern const Skin KNOB_36;         // 9 frames 36 × 36
extern const Skin KNOB_48;         // 9 frames 48 × 48
extern const Skin FADER_18X82;     // track, lit track (18 × 82), cap, dimmed cap (18 × 10.8)
extern const Skin FADER_18X110;    // 18 × 110, caps 18 × 10.8
extern const Skin FADER_20X136;    // 20 × 136, caps 20 × 12
extern const Skin FADER_24X130;    // 24 × 130, caps 24 × 14.4
extern const Skin FADER_24X146;    // 24 × 146, caps 24 × 14.4
extern const Skin SWITCH_16X16;    // off, on
extern const Skin SWITCH_17X17;    // off, on
extern const Skin ROCKER_23_3X36;  // the two positions of an upright rocker
extern const Skin ROCKER_36X23_3;  // the two positions of a lying rocker
extern const Skin TAB_L1;          // unselected, selected (the three tabs share the frames)
extern const Skin TAB_L2;
extern const Skin TAB_FX;

// All sixteen, in the order above.
extern const std::array<const Skin*, 16> ALL;
}  // namespace skins

}  // namespace qel7d::faceplate
