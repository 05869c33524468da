#pragma once
#include <cstddef>
#include <cstdint>

#include "ondrel-core/raster.h"
#include "ondrel-core/widget.h"

// Widgets drawn from a skin's image frames rather than vector shapes. Frames are shared through one
// SkinRaster per skin (SkinCache) and produced at the transform's scale, one image pixel per
// physical pixel. Which frame means what is the skin's contract: a skin with too few frames stops
// the program while drawing (index out of range). Editor thread only; the raster is borrowed for the
// duration of one draw.
namespace ondrel_core::widget {

// Frame of an n-frame filmstrip at a value: min(round(v × (n − 1)), n − 1), v clamped to 0..1.
std::size_t filmstrip_frame(std::size_t n, float value) noexcept;
// Rotation by (v − 0.5) × sweep degrees about the centre, v clamped to 0..1.
::raster::Transform knob_rotation(float cx, float cy, float value, float sweep) noexcept;

// Knob. step > 0: frame 0 rotates over a pattern frame 1..n−1 chosen by the angle modulo step;
// step ≤ 0: a fixed base and a rotating frame (2 frames) or a filmstrip (3 or more).
class SpriteKnob final : public Widget {
public:
    SpriteKnob(raster::SharedSkinRaster raster, float sweep, float step) noexcept
        : raster_(std::move(raster)), sweep_(sweep), step_(step) {}
    // The pattern frame (1..n−1) for a value, for step > 0.
    static std::size_t pattern_frame(std::size_t n, float value, float sweep, float step);

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    raster::SharedSkinRaster raster_;
    float sweep_;
    float step_;
};

// Fader (continuous) or selector (stepped). Frames: 1 cap over a vector slot; 2 track, cap;
// 3 track, lit track, cap; 4 track, lit track, cap, dimmed cap; more: the cap is the last.
class SpriteFader final : public Widget {
public:
    SpriteFader(raster::SharedSkinRaster raster, bool stepped) noexcept
        : raster_(std::move(raster)), stepped_(stepped) {}
    // The frame drawn as the cap.
    static std::size_t cap_frame(std::size_t n, bool dimmed) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;
    // A continuous fader with a dimmed-cap frame dims itself.
    bool draws_dimmed() const override;

private:
    raster::SharedSkinRaster raster_;
    FaderColours colours_ = colours::FADER;
    Color tick_ = colours::TICK;
    bool stepped_;
};

// Toggle, button and radio item: off and on (2 frames) or one frame per position.
class SpriteSwitch final : public Widget {
public:
    explicit SpriteSwitch(raster::SharedSkinRaster raster) noexcept : raster_(std::move(raster)) {}
    static std::size_t frame_for(std::size_t n, float value) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    raster::SharedSkinRaster raster_;
};

// Tab: unselected and selected (2 or 3 frames), or those two each off and on (4 or more).
class SpriteTab final : public Widget {
public:
    explicit SpriteTab(raster::SharedSkinRaster raster) noexcept : raster_(std::move(raster)) {}
    static std::size_t frame_for(std::size_t n, const WidgetState& state) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    raster::SharedSkinRaster raster_;
};

}  // namespace ondrel_core::widget
