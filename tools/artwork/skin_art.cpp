/*
 * Draws each control skin's frames as vector art on a Canvas at a given scale. `draw_skin_frame`
 * picks the routine from the skin's first frame row and the frame number. Knobs get a pointer at
 * frame 0 and knurled bodies turned by fractions of one 15° repeat after it. Faders get an empty
 * track, a lit track and two caps; switches and tabs get off and on looks; rockers get each end
 * raised. The routines share `knob_radius` and the 0.6 × width cap height, so pieces drawn
 * separately line up when composed.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "qel7d/faceplate/images.h"
#include "tools/artwork/art.h"

namespace artwork {
namespace {

namespace img = qel7d::faceplate::images;
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// Degrees clockwise from straight up.
raster::Point polar(float cx, float cy, float r, float deg) {
    // Screen y grows downward, so y subtracts the cosine: deg 90 gives (cx + r, cy).
    return {cx + r * std::sin(deg * DEG), cy - r * std::cos(deg * DEG)};
}

// ---- knobs

// Body radius of a knob drawn in a side × side square; the rest is room for its shadow.
float knob_radius(float side) { return side / 2 - 2.5f; }

void knob_pointer(Canvas& c, float side) {
    // For a 36-wide knob, r = 15.5 and the line is 1.8 wide. It runs from 2.6 inside the rim to
    // 0.42 r from the centre.
    const float m = side / 2, r = knob_radius(side);
    const float w = std::max(1.7f, side * 0.05f);
    // A wider translucent dark line goes first, so the light line keeps an outline.
    c.line(m, m - r + 2.6f, m, m - r * 0.42f, rgba(0, 0, 0, 110), w + 1.2f, raster::LineCap::Round);
    c.line(m, m - r + 2.6f, m, m - r * 0.42f, rgba(244, 246, 250), w, raster::LineCap::Round);
}

// The knurled rim repeats every 15°; `phase` turns it within one repeat.
void knob_body(Canvas& c, float side, float phase, bool wave) {
    const float m = side / 2, r = knob_radius(side);
    // Soft contact shadow, offset down.
    c.fill(circle(m, m + 1.2f, r + 1.8f), rgba(0, 0, 0, 60));
    c.fill(circle(m, m + 0.8f, r + 0.8f), rgba(0, 0, 0, 120));
    // Skirt, lit from above.
    c.gradient(circle(m, m, r), m - r, m + r, rgba(92, 95, 102), rgba(30, 31, 35));
    // Ridges: each lit by how much it faces the light above.
    const float inner = r - 3.4f;
    // 24 ridges 15° apart close the full circle, so turning by `phase` only needs values inside
    // one repeat.
    for (int k = 0; k < 24; ++k) {
        const float a = phase + 15.0f * static_cast<float>(k);
        // A ridge at 0° (top) gets full light, one at 90° gets half, and one at 180° gets the dark
        // end.
        const float light = 0.5f + 0.5f * std::cos(a * DEG);
        const Color ridge = mix(rgba(20, 21, 24), rgba(150, 154, 162), light);
        const auto p0 = polar(m, m, inner + 0.3f, a), p1 = polar(m, m, r - 0.5f, a);
        c.line(p0.x, p0.y, p1.x, p1.y, ridge, 0.9f);
    }
    c.stroke(circle(m, m, r - 0.4f), rgba(0, 0, 0, 150), 0.8f);
    // Cap: a shallow dish with a bright upper lip.
    const Color top = wave ? rgba(74, 80, 92) : rgba(70, 72, 78);
    const Color bottom = wave ? rgba(30, 33, 40) : rgba(32, 33, 37);
    c.fill(circle(m, m, inner), rgba(12, 12, 14));
    c.gradient(circle(m, m, inner - 0.7f), m - inner, m + inner, top, bottom);
    // A white sheen, 34 alpha at most, centred 0.55 × inner above the middle and fading to nothing
    // one inner radius away.
    c.shade(circle(m, m, inner - 0.7f), m - inner, m - inner, 2 * inner, 2 * inner, [&](float x, float y) {
        const float dx = x - m, dy = y - (m - inner * 0.55f);
        const float d = std::sqrt(dx * dx + dy * dy) / inner;
        return rgba(255, 255, 255, static_cast<int>(std::clamp(34.0f * (1.0f - d), 0.0f, 34.0f)));
    });
    raster::PathBuilder lip;
    // The lip is a polyline along the upper arc from -60° to 60° in 5° steps.
    const auto a0 = polar(m, m, inner - 1.1f, -60);
    lip.move_to(a0.x, a0.y);
    for (int d = -55; d <= 60; d += 5) {
        const auto p = polar(m, m, inner - 1.1f, static_cast<float>(d));
        lip.line_to(p.x, p.y);
    }
    c.stroke(lip.finish(), rgba(255, 255, 255, 40), 0.8f, raster::LineCap::Round);
}

// ---- faders

// The slot a fader's cap travels along; the page artwork draws the same groove unlit.
void lit_track(Canvas& c, float w, float h) {
    // The slot runs between cap centres at each end. For w 18: cap 10.8, slot 4 wide at x 7, from
    // y 5.4 to h - 5.4.
    const float cap = 0.6f * w, sw = w >= 24 ? 5.0f : 4.0f;
    const float x = (w - sw) / 2, y0 = cap / 2, y1 = h - cap / 2;
    c.fill(rounded(x - 1.5f, y0 - 1.5f, sw + 3, y1 - y0 + 3, (sw + 3) / 2), with_alpha(BLUE_LIT, 0.22f));
    c.gradient(rounded(x, y0, sw, y1 - y0, sw / 2), y0, y1, rgba(120, 190, 255), BLUE_LIT);
    c.fill(rounded(x + sw * 0.3f, y0 + 1, sw * 0.4f, y1 - y0 - 2, sw * 0.2f), rgba(220, 238, 255, 150));
}

void fader_cap(Canvas& c, float w, bool dimmed) {
    // Same 0.6 × width as `lit_track` uses, so the grip line at h / 2 lines up with the track
    // ends.
    const float h = 0.6f * w;
    const Color top = dimmed ? rgba(138, 138, 141) : rgba(150, 164, 188);
    const Color bottom = dimmed ? rgba(78, 78, 81) : rgba(74, 86, 108);
    c.fill(rounded(0, 0, w, h, 2.0f), rgba(8, 9, 11, 235));
    c.gradient(rounded(0.7f, 0.7f, w - 1.4f, h - 1.4f, 1.5f), 0.7f, h - 0.7f, top, bottom);
    c.rect(1.2f, 0.9f, w - 2.4f, 0.7f, rgba(255, 255, 255, dimmed ? 50 : 70));
    // Grip line across the middle, where the cap's value sits.
    const float g = std::max(1.1f, 0.1f * h);
    c.rect(w * 0.12f, h / 2 - g / 2 - 0.6f, w * 0.76f, 0.6f, rgba(0, 0, 0, 90));
    c.rect(w * 0.12f, h / 2 - g / 2, w * 0.76f, g, dimmed ? rgba(200, 200, 202) : rgba(246, 248, 252));
}

// ---- switches, rockers, tabs

void switch_frame(Canvas& c, float s, bool on) {
    c.fill(rounded(0.3f, 0.3f, s - 0.6f, s - 0.6f, 3.2f), rgba(8, 8, 10, 240));
    // The face is inset 1.6 on every side, leaving a dark bezel.
    const float i = 1.6f, k = s - 2 * i;
    if (on) {
        c.gradient(rounded(i, i, k, k, 2.4f), i, i + k, rgba(134, 198, 255), BLUE_DEEP);
        c.shade(rounded(i, i, k, k, 2.4f), i, i, k, k, [&](float x, float y) {
            // Distance is measured from the centre in face widths. The glow alpha is 82.5 at the
            // centre and is gone at 0.55, and the clamp caps it at 90.
            const float dx = (x - s / 2) / k, dy = (y - s / 2) / k;
            const float d = std::sqrt(dx * dx + dy * dy);
            return rgba(200, 232, 255, static_cast<int>(std::clamp(150.0f * (0.55f - d), 0.0f, 90.0f)));
        });
    } else {
        c.gradient(rounded(i, i, k, k, 2.4f), i, i + k, rgba(108, 110, 117), rgba(58, 60, 66));
    }
    c.rect(i + 1.2f, i + 0.5f, k - 2.4f, 0.7f, rgba(255, 255, 255, on ? 120 : 60));
}

// A rocker: the raised end is light with a blue mark, the pressed end dark. `first` raises the
// top (upright) or left (lying) end.
void rocker_frame(Canvas& c, float w, float h, bool lying, bool first) {
    c.fill(rounded(0.3f, 0.3f, w - 0.6f, h - 0.6f, 3.5f), rgba(8, 8, 10, 240));
    const float i = 2.0f;
    const float x0 = i, y0 = i, x1 = w - i, y1 = h - i;
    const float mid = lying ? w / 2 : h / 2;
    // Returns the first (top or left) or second half of the face, split at `mid` along the long
    // axis.
    const auto half = [&](bool a) {
        return lying ? rounded(a ? x0 : mid, y0, (a ? mid - x0 : x1 - mid), y1 - y0, 2.0f)
                     : rounded(x0, a ? y0 : mid, x1 - x0, (a ? mid - y0 : y1 - mid), 2.0f);
    };
    for (int side = 0; side < 2; ++side) {
        const bool is_first = side == 0;
        // `first` raises side 0; otherwise side 1 is raised.
        const bool raised = is_first == first;
        const Color lo = raised ? rgba(124, 127, 134) : rgba(44, 45, 49);
        const Color hi = raised ? rgba(80, 82, 88) : rgba(36, 37, 40);
        // The shading is always top to bottom, even for lying rockers.
        c.gradient(half(is_first), y0, y1, lo, hi);
    }
    if (lying) c.line(mid, y0, mid, y1, rgba(0, 0, 0, 200), 0.9f);
    else c.line(x0, mid, x1, mid, rgba(0, 0, 0, 200), 0.9f);
    // The mark on the raised end.
    if (lying) {
        // The 2.2-wide mark sits 3.2 in from the raised end's edge; x1 - 5.4 is x1 - 3.2 - 2.2, so
        // both ends mirror.
        const float mx = first ? x0 + 3.2f : x1 - 5.4f;
        c.fill(rounded(mx, y0 + 3.5f, 2.2f, y1 - y0 - 7, 1.1f), BLUE);
    } else {
        const float my = first ? y0 + 3.2f : y1 - 5.4f;
        c.fill(rounded(x0 + 3.5f, my, x1 - x0 - 7, 2.2f, 1.1f), BLUE);
    }
}

void tab_frame(Canvas& c, float w, float h, bool selected) {
    if (selected) {
        c.fill(rounded(0.5f, 0.5f, w - 1, h - 1, 3), rgba(58, 128, 236, 78));
        c.stroke(rounded(0.5f, 0.5f, w - 1, h - 1, 3), with_alpha(BLUE, 0.85f), 1.0f);
        // The accent bar stands 8 in from each side and 3.2 up from the bottom.
        c.fill(rounded(8, h - 3.2f, w - 16, 1.6f, 0.8f), rgba(150, 205, 255));
    } else {
        c.fill(rounded(0.5f, 0.5f, w - 1, h - 1, 3), rgba(0, 0, 0, 46));
        c.stroke(rounded(0.5f, 0.5f, w - 1, h - 1, 3), rgba(255, 255, 255, 26), 1.0f);
    }
}

}  // namespace

Canvas draw_skin_frame(std::size_t first, std::size_t frame, float w, float h, float scale) {
    Canvas c(w, h, scale);
    // `first` is the skin's first frame row in the image table, so each case names one skin.
    switch (first) {
        case img::WAVE_OSC_FRAMES:
        case img::WAVE_LFO_FRAMES:
        case img::KNOB_36_FRAMES:
        case img::KNOB_48_FRAMES: {
            const bool wave = first == img::WAVE_OSC_FRAMES || first == img::WAVE_LFO_FRAMES;
            if (frame == 0) knob_pointer(c, w);
            else knob_body(c, w, 15.0f * static_cast<float>(frame - 1) / 8.0f, wave);
            break;
        }
        case img::FADER_18X82_FRAMES:
        case img::FADER_18X110_FRAMES:
        case img::FADER_20X136_FRAMES:
        case img::FADER_24X130_FRAMES:
        case img::FADER_24X146_FRAMES:
            // Frame 1 is the lit track, frame 2 the cap and frame 3 the dimmed cap.
            if (frame == 1) lit_track(c, w, h);
            else if (frame >= 2) fader_cap(c, w, frame == 3);
            break;  // frame 0, the track, stays empty: the groove is part of the page
        case img::SWITCH_16X16_FRAMES:
        case img::SWITCH_17X17_FRAMES: switch_frame(c, w, frame == 1); break;
        case img::ROCKER_UPRIGHT_FRAMES:
        // Frame 0 raises the top or left end, frame 1 the other.
        case img::ROCKER_LYING_FRAMES: rocker_frame(c, w, h, first == img::ROCKER_LYING_FRAMES, frame == 0); break;
        case img::TAB_FRAMES: tab_frame(c, w, h, frame == 1); break;
        // Unlisted rows return a blank canvas of the given size.
        default: break;
    }
    return c;
}

}  // namespace artwork
