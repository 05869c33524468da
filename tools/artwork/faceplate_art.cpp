/*
 * Draws the faceplate artwork at any scale from vectors. draw_background paints a brushed-metal
 * texture pixel by pixel, then a light edge and the header strip with its wordmark, preset well,
 * buttons and tab captions. draw_page copies that background onto a new canvas and adds one page's
 * furniture: titles with rules, dividers, captions, knob scales, waveform glyphs, fader grooves
 * and meter wells. Every position comes from a layout control found by key, so the artwork follows
 * the layout and a missing key throws. Page carries the canvas, the lettering and the layer suffix
 * that turns shared keys into that page's keys.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qel7d/faceplate/faceplate.h"
#include "tools/artwork/art.h"

namespace artwork {
namespace {

using ondrel_core::layout::Control;
using ondrel_core::layout::ControlKind;
using ondrel_core::layout::Rect;
using Tag = ControlKind::Tag;
namespace fp = qel7d::faceplate;

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;
// Bottom edge of the header strip: the background switches texture here, and the header's pair of
// rules sits on this line.
constexpr float HEADER_BOTTOM = 84.0f;

// Type: section titles, captions beside the controls, the smallest marks.
constexpr float TITLE_SIZE = 10.5f, TITLE_TRACK = 1.6f;
constexpr float LABEL_SIZE = 8.4f, LABEL_TRACK = 0.65f;
constexpr float SMALL_SIZE = 7.0f, SMALL_TRACK = 0.5f;
constexpr float CAP_HALF = 2.9f;  // half the capital height of a label, to centre it on a control

constexpr Color TITLE = rgba(234, 236, 240);
constexpr Color LABEL = rgba(168, 173, 182);
constexpr Color MARK = rgba(120, 125, 134);
// Faint white at alpha 24, used for the rule that follows a section title.
constexpr Color RULE = rgba(255, 255, 255, 24);

// Angles run clockwise from straight up, because y grows downward: 0° gives (cx, cy − r) and 90°
// gives (cx + r, cy).
raster::Point polar(float cx, float cy, float r, float deg) {
    return {cx + r * std::sin(deg * DEG), cy - r * std::cos(deg * DEG)};
}

// ---- the panel

// Brushed aluminium, anodised dark: each pixel row carries its own grain, streaks run along x.
Color brushed(float base, std::uint32_t i, std::uint32_t j, float scale) {
    // One offset per pixel row, in −0.5..0.5, constant along the whole row.
    const float row = hash01(j, 11) - 0.5f;
    // Streak cells are 48 logical units wide, measured in physical pixels, so the grain keeps the
    // same size at every scale.
    const float cell = 48.0f * scale;
    const float u = static_cast<float>(i) / cell;
    const auto k = static_cast<std::uint32_t>(u);
    // A smoothstep of the position within the cell blends the values of cells k and k + 1, so
    // streaks change without steps. For example, f = 0.5 gives s = 0.5, an even mix.
    const float f = u - static_cast<float>(k), s = f * f * (3 - 2 * f);
    const float streak = (hash01(j, k, 7) * (1 - s) + hash01(j, k + 1, 7) * s) - 0.5f;
    // base is a grey level in 0..255. The row grain moves it by up to ±1.1 and the streaks by up
    // to ±1.6; the result is then clamped and scaled to 0..1.
    const float v = std::clamp(base + row * 2.2f + streak * 3.2f, 0.0f, 255.0f) / 255.0f;
    // Green and blue are lifted by 1% and 7% to give a cool tint.
    return {v, v * 1.01f, v * 1.07f, 1.0f};
}

void caption(Canvas& c, Lettering& l, std::string_view s, float x, float baseline, Align a = Align::Left,
             Color colour = LABEL, float size = LABEL_SIZE, float track = LABEL_TRACK) {
    c.text(l, s, x, baseline, size, colour, track, a);
}

// A raised button face with its caption (the action buttons draw only their hover and press).
void button_face(Canvas& c, Lettering& l, Rect r, std::string_view s) {
    // A dark shape half a unit larger, reaching a unit below the face, is drawn first and shows as
    // a shadow. The face gradient goes over it, then a thin highlight along the top.
    c.fill(rounded(r.x - 0.5f, r.y - 0.5f, r.w + 1, r.h + 1.5f, 3.5f), rgba(0, 0, 0, 150));
    c.gradient(rounded(r.x, r.y, r.w, r.h, 3), r.y, r.y + r.h, rgba(74, 76, 82), rgba(46, 47, 52));
    c.rect(r.x + 2, r.y + 0.6f, r.w - 4, 0.7f, rgba(255, 255, 255, 36));
    // Adding CAP_HALF to the centre puts the baseline where capitals sit vertically centred on the
    // button.
    caption(c, l, s, r.x + r.w / 2, r.y + r.h / 2 + CAP_HALF + 0.2f, Align::Centre, rgba(222, 225, 232), 8.0f, 0.9f);
}

// A recessed well: preset field, meters, the scope window.
void well(Canvas& c, Rect r, float margin, float radius, Color fill) {
    // Grows the rectangle by margin on every side.
    const float x = r.x - margin, y = r.y - margin, w = r.w + 2 * margin, h = r.h + 2 * margin;
    // Order matters here. The light rim reaches 0.8 further down than the dark rim drawn over it,
    // leaving a light lip below the well. The fill comes next, then a dark line under its top
    // edge.
    c.fill(rounded(x - 0.6f, y - 0.6f, w + 1.2f, h + 1.6f, radius + 0.6f), rgba(255, 255, 255, 20));
    c.fill(rounded(x - 0.6f, y - 0.6f, w + 1.2f, h + 0.8f, radius + 0.6f), rgba(0, 0, 0, 160));
    c.fill(rounded(x, y, w, h, radius), fill);
    c.rect(x + radius, y + 0.4f, w - 2 * radius, 1.0f, rgba(0, 0, 0, 120));
}

const Control& control(std::string_view key) {
    // Searches linearly by key; a key missing from the layout throws instead of drawing nothing.
    for (const Control& c : fp::CONTROLS)
        if (c.key == key) return c;
    throw std::runtime_error("artwork: no control " + std::string(key));
}

void header(Canvas& c, Lettering& l) {
    // A dark line with a light line under it makes the groove beneath the header.
    c.rect(0, HEADER_BOTTOM, c.width(), 1, rgba(0, 0, 0, 170));
    c.rect(0, HEADER_BOTTOM + 1, c.width(), 1, rgba(255, 255, 255, 18));

    caption(c, l, "KORVANE LABS", 19, 31, Align::Left, rgba(214, 218, 226), 11, 2.8f);
    c.fill(rounded(19, 36, 24, 1.6f, 0.8f), BLUE);
    caption(c, l, "QEL-7d", fp::WIDTH / 2, 37, Align::Centre, rgba(242, 244, 248), 25, 2.0f);
    caption(c, l, "POLYPHONIC SYNTHESIZER", fp::WIDTH - 19, 31, Align::Right, rgba(190, 195, 204), 9.5f, 2.4f);

    well(c, control("program").rect, 0, 3, rgba(13, 13, 15));
    button_face(c, l, control("browse").rect, "BROWSE");
    button_face(c, l, control("save").rect, "SAVE");
    button_face(c, l, control("save_as").rect, "SAVE AS");
    button_face(c, l, control("copy_layer").rect, "COPY L1 TO L2");
    button_face(c, l, control("reset_layer").rect, "RESET LAYER");

    const std::string_view tabs[] = {"LAYER 1", "LAYER 2", "FX / GLOBAL"};
    for (int i = 0; i < 3; ++i) {
        // Tab keys run from "main_0" to "main_2", in the same order as the labels above.
        const Rect r = control(std::string("main_") + static_cast<char>('0' + i)).rect;
        c.fill(rounded(r.x, r.y, r.w, r.h, 3), rgba(0, 0, 0, 70));
        caption(c, l, tabs[i], r.x + r.w / 2, r.y + r.h / 2 + CAP_HALF + 0.2f, Align::Centre, rgba(214, 218, 226), 8.0f,
                1.2f);
    }
    const Rect sw = control("layer2_on").rect;
    caption(c, l, "LAYER 2 ON", sw.x + sw.w + 5, sw.y + sw.h / 2 + CAP_HALF, Align::Left, rgba(214, 218, 226), 8.0f,
            1.0f);
}

// ---- page furniture

class Page {
public:
    // Holds references to the canvas and the lettering and a view of the suffix, so all three must
    // outlive the Page. Callers pass string literals for the suffix.
    Page(Canvas& c, Lettering& l, std::string_view suffix) : c_(c), l_(l), suffix_(suffix) {}

    // The page's control of that key; a radio item's layer suffix goes before its position.
    Rect at(std::string_view key) const {
        // With suffix "_l1", "osc1_wave" becomes "osc1_wave_l1" and the radio item "filter_mode_0"
        // becomes "filter_mode_l1_0". Only a single digit after the last underscore counts as a
        // position, and an empty suffix leaves the key unchanged.
        std::string k(key);
        const auto last = k.rfind('_');
        const bool item =
            !suffix_.empty() && last != std::string::npos && last + 2 == k.size() && k.back() >= '0' && k.back() <= '9';
        if (item) k.insert(last, suffix_);
        else k += suffix_;
        return control(k).rect;
    }

    // A section title at (x, baseline) with a rule running on to `right`.
    void title(std::string_view s, float x, float baseline, float right) {
        caption(c_, l_, s, x, baseline, Align::Left, TITLE, TITLE_SIZE, TITLE_TRACK);
        // The rule starts 7 units after the title's measured end and sits 4 above the baseline. It
        // is skipped when the title already reaches right.
        const float end = x + c_.text_width(l_, s, TITLE_SIZE, TITLE_TRACK) + 7;
        if (right > end) c_.rect(end, baseline - 4, right - end, 1, RULE);
    }
    // The title of a section whose on switch sits at its top left corner.
    void switched_title(std::string_view s, std::string_view key, float right) {
        const Rect r = at(key);
        // The title starts 6 units right of the switch, with its baseline 3.6 below the switch's
        // centre.
        title(s, r.x + r.w + 6, r.y + r.h / 2 + 3.6f, right);
    }
    void divider(float x, float top, float bottom) {
        // A dark line with a light one beside it reads as a cut in the panel.
        c_.rect(x - 0.5f, top, 1, bottom - top, rgba(0, 0, 0, 110));
        c_.rect(x + 0.5f, top, 1, bottom - top, rgba(255, 255, 255, 14));
    }
    void above(std::string_view key, std::string_view s, float baseline) {
        const Rect r = at(key);
        caption(c_, l_, s, r.x + r.w / 2, baseline, Align::Centre);
    }
    void below(std::string_view key, std::string_view s, float gap = 9.0f) {
        const Rect r = at(key);
        caption(c_, l_, s, r.x + r.w / 2, r.y + r.h + gap, Align::Centre);
    }
    void right_of(std::string_view key, std::string_view s, float gap = 4.5f) {
        const Rect r = at(key);
        caption(c_, l_, s, r.x + r.w + gap, r.y + r.h / 2 + CAP_HALF);
    }
    void left_of(std::string_view key, std::string_view s, float gap = 4.5f) {
        const Rect r = at(key);
        caption(c_, l_, s, r.x - gap, r.y + r.h / 2 + CAP_HALF, Align::Right);
    }
    void left_at(std::string_view key, std::string_view s, float baseline) { caption(c_, l_, s, at(key).x, baseline); }
    void button(std::string_view key, std::string_view s) { button_face(c_, l_, at(key), s); }

    // Knob scale: dots over the 270° sweep; `positions` of a stepped knob, else eleven.
    void knob_scale(std::string_view key, int positions, bool centre_mark = false) {
        const Rect r = at(key);
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, rad = r.w / 2 + 1.2f;
        for (int i = 0; i < positions; ++i) {
            // Dots are spread evenly from −135° to 135°; for example, 4 positions give −135°,
            // −45°, 45° and 135°.
            const float a = -135.0f + 270.0f * static_cast<float>(i) / static_cast<float>(positions - 1);
            const auto p = polar(cx, cy, rad, a);
            // With six positions or fewer every dot is major. Otherwise only the ends are major,
            // plus the centre when asked: of 11 dots, index 5 sits at 0°.
            const bool major = positions <= 6 || i == 0 || i == positions - 1 || (centre_mark && i == positions / 2);
            c_.fill(circle(p.x, p.y, major ? 0.95f : 0.65f), major ? LABEL : MARK);
        }
    }
    // Waveform glyphs around a wave knob, one per position over its sweep.
    void wave_glyphs(std::string_view key, std::span<const std::string_view> shapes) {
        const Rect r = at(key);
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        const auto n = static_cast<float>(shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            // Uses the same sweep as knob_scale, so glyph i sits beyond dot i, 10.5 outside the
            // knob's edge.
            const float a = -135.0f + 270.0f * static_cast<float>(i) / (n - 1);
            const auto p = polar(cx, cy, r.w / 2 + 10.5f, a);
            glyph(shapes[i], p.x, p.y);
        }
    }
    // The groove of a fader and its scale: eleven ticks on either side of the cap's travel.
    void fader_bed(const Rect& r) {
        // The cap is taken as 0.6 of the fader width, so the ticks and the groove span the cap
        // centre's travel. The groove is 5 wide on faders 24 or wider, otherwise 4.
        const float cap = 0.6f * r.w, sw = r.w >= 24 ? 5.0f : 4.0f;
        const float cx = r.x + r.w / 2, y0 = r.y + cap / 2, y1 = r.y + r.h - cap / 2;
        for (int i = 0; i <= 10; ++i) {
            const float y = y0 + (y1 - y0) * static_cast<float>(i) / 10;
            // There are eleven ticks, i = 0 to 10; ticks 0, 5 and 10 are major and longer.
            const bool major = i % 5 == 0;
            const float len = major ? r.w * 0.2f : r.w * 0.13f;
            const Color col = major ? LABEL : MARK;
            c_.rect(r.x + 1, y - 0.4f, len, 0.8f, col);
            c_.rect(r.x + r.w - 1 - len, y - 0.4f, len, 0.8f, col);
        }
        // Draws the light rim, then a dark rim 0.6 shorter, then the groove, so the light shows as
        // a lip under the groove's bottom end.
        c_.fill(rounded(cx - sw / 2 - 0.8f, y0 - 0.8f, sw + 1.6f, y1 - y0 + 2.2f, sw / 2 + 0.8f),
                rgba(255, 255, 255, 22));
        c_.fill(rounded(cx - sw / 2 - 0.8f, y0 - 0.8f, sw + 1.6f, y1 - y0 + 1.6f, sw / 2 + 0.8f), rgba(0, 0, 0, 190));
        c_.fill(rounded(cx - sw / 2, y0, sw, y1 - y0, sw / 2), rgba(6, 6, 7));
    }
    // Beds for every fader, knob scale and meter well of the page's rows.
    void beds(std::size_t first, std::size_t end) {
        // Walks control indices from first up to end; only faders and meters get beds, and every
        // other kind is skipped.
        for (std::size_t i = first; i < end; ++i) {
            const Control& ctl = fp::CONTROLS[i];
            if (ctl.kind.tag == Tag::Fader) fader_bed(ctl.rect);
            if (ctl.kind.tag == Tag::Meter) well(c_, ctl.rect, 1.5f, 1.5f, rgba(14, 13, 14));
        }
    }

    Canvas& canvas() { return c_; }

private:
    // A waveform glyph 11 × 7 centred on (x, y).
    void glyph(std::string_view shape, float x, float y) {
        // A half-width of 5.5 and a half-height of 3.2 make the glyph cover 11 × 6.4 units.
        const float w = 5.5f, h = 3.2f;
        std::vector<raster::Point> p;
        if (shape == "sine") {
            for (int i = 0; i <= 24; ++i) {
                const float t = static_cast<float>(i) / 24;
                // Uses 25 points over one period; subtracting the sine makes positive values point
                // up.
                p.push_back({x - w + 2 * w * t, y - h * std::sin(t * 2 * std::numbers::pi_v<float>)});
            }
        } else if (shape == "tri") {
            p = {{x - w, y}, {x - w / 2, y - h}, {x + w / 2, y + h}, {x + w, y}};
        } else if (shape == "saw_up" || shape == "saw") {
            p = {{x - w, y + h}, {x, y - h}, {x, y + h}, {x + w, y - h}};
        } else if (shape == "saw_down") {
            p = {{x - w, y - h}, {x, y + h}, {x, y - h}, {x + w, y + h}};
        } else if (shape == "pulse") {
            p = {{x - w, y + h},        {x - w, y - h}, {x - w * 0.2f, y - h},
                 {x - w * 0.2f, y + h}, {x + w, y + h}, {x + w, y - h}};
        } else if (shape == "square") {
            p = {{x - w, y + h}, {x - w, y - h}, {x, y - h}, {x, y + h}, {x + w, y + h}, {x + w, y - h}};
        } else if (shape == "sh") {
            // Five fixed held levels, so the glyph looks the same every time.
            const float lv[] = {0.2f, -0.9f, 0.6f, -0.3f, 1.0f};
            for (int i = 0; i < 5; ++i) {
                const float x0 = x - w + 2 * w * static_cast<float>(i) / 5,
                            x1 = x - w + 2 * w * static_cast<float>(i + 1) / 5;
                p.push_back({x0, y - h * lv[i]});
                p.push_back({x1, y - h * lv[i]});
            }
        }
        // A shape name that matches no branch leaves no points to stroke.
        c_.stroke(polyline(p), LABEL, 1.05f, raster::LineCap::Round, raster::LineJoin::Round);
    }

    Canvas& c_;
    Lettering& l_;
    std::string_view suffix_;
};

// The two layer pages: `page` 0 or 1.
void layer_page(Canvas& c, Lettering& l, int page) {
    // The layer 2 page uses the "_l2" keys; first and end bound the page's controls for beds.
    Page p(c, l, page == 0 ? "_l1" : "_l2");
    const std::size_t first = page == 0 ? fp::LAYER1_FIRST : fp::LAYER2_FIRST;
    const std::size_t end = page == 0 ? fp::LAYER2_FIRST : fp::EFFECTS_FIRST;

    // Rows of sections: titles 12.5 below the row's top, captions on one line above the controls.
    constexpr float R1 = 92, R2 = 244, R3 = 396;
    constexpr float T1 = R1 + 12.5f, T2 = R2 + 12.5f, T3 = R3 + 12.5f;
    constexpr float C1 = R1 + 29, C2 = R2 + 29, C3 = R3 + 29;
    // Row bottoms, where each row's dividers end.
    constexpr float B1 = 236, B2 = 388, B3 = 575;

    // Each row's dividers sit between its sections, starting 2 below the row's top.
    p.divider(248, R1 + 2, B1);
    p.divider(490, R1 + 2, B1);
    p.divider(692, R1 + 2, B1);
    p.divider(318, R2 + 2, B2);
    p.divider(544, R2 + 2, B2);
    p.divider(796, R2 + 2, B2);
    p.divider(539, R3 + 2, B3);
    p.divider(953, R3 + 2, B3);

    // Beds are drawn first, so the captions, titles and scales drawn later go over them.
    p.beds(first, end);

    // OSC 1 and OSC 2
    static constexpr std::string_view OSC_WAVES[] = {"sine", "tri", "saw", "pulse"};
    for (int o = 1; o <= 2; ++o) {
        const std::string n = "osc" + std::to_string(o);
        const float left = o == 1 ? 16 : 258.8f;
        // The title rules end at 242 and 484, just short of the dividers at 248 and 490.
        p.title(o == 1 ? "OSC 1" : "OSC 2", left, T1, o == 1 ? 242 : 484);
        p.above(n + "_wave", "WAVE", C1);
        // Four positions, so every dot is major, with one glyph per dot.
        p.knob_scale(n + "_wave", 4);
        p.wave_glyphs(n + "_wave", OSC_WAVES);
        p.above(n + "_octave", "OCT", C1);
        p.above(n + "_coarse", "SEMI", C1);
        p.above(n + "_fine", "FINE", C1);
        p.above(n + "_pw", "PW", C1);
        p.right_of(n + "_free_run", "FREE");
    }

    // MIXER
    p.title("MIXER", 504, T1, 686);
    p.above("osc1_level", "OSC1", C1);
    p.above("osc2_level", "OSC2", C1);
    p.above("sub_level", "SUB", C1);
    p.above("noise_level", "NOISE", C1);
    // A two-way switch is captioned at both ends: 4.5 above its top and, by the default of below,
    // 9 below its bottom.
    p.above("noise_color", "WHITE", p.at("noise_color").y - 4.5f);
    p.below("noise_color", "PINK");

    // FILTER
    p.title("FILTER", 703.8f, T1, 1044);
    // Radio items are named by position, and at inserts the layer suffix before the position.
    p.left_at("filter_mode_0", "MODE", C1);
    p.right_of("filter_mode_0", "LP");
    p.right_of("filter_mode_1", "HP");
    p.right_of("filter_mode_2", "BP");
    p.right_of("filter_mode_3", "NOTCH");
    p.above("filter_slope", "12", p.at("filter_slope").y - 4.5f);
    p.below("filter_slope", "24");
    p.above("hpf_cutoff", "HPF", C1);
    p.above("cutoff", "CUTOFF", C1);
    p.above("filter_key_track", "KEY", C1);
    p.above("resonance", "RESO", C1);
    p.above("drive", "DRIVE", C1);
    p.right_of("cutoff_tuned", "TUNED");

    // LFO 1
    static constexpr std::string_view LFO_SHAPES[] = {"sine", "tri", "saw_up", "saw_down", "square", "sh"};
    p.title("LFO 1", 16, T2, 312);
    p.above("lfo1_shape", "SHAPE", C2);
    p.knob_scale("lfo1_shape", 6);
    p.wave_glyphs("lfo1_shape", LFO_SHAPES);
    p.above("lfo1_rate", "RATE", C2);
    p.above("lfo1_delay_time", "DELAY", C2);
    p.above("lfo1_fade", "FADE", C2);
    p.right_of("lfo1_free_run", "FREE");
    p.right_of("lfo1_sync", "SYNC");

    // LFO 2
    p.title("LFO 2", page == 1 ? 349.9f : 352, T2, 538);
    p.above("lfo2_shape", "SHAPE", C2);
    p.knob_scale("lfo2_shape", 6);
    p.wave_glyphs("lfo2_shape", LFO_SHAPES);
    p.above("lfo2_rate", "RATE", C2);
    p.right_of("lfo2_sync", "SYNC");
    // lfo2_link is looked up directly, without a layer suffix, and is captioned only on the layer
    // 2 page.
    if (page == 1) {
        const Rect r = control("lfo2_link").rect;
        caption(c, l, "LINK", r.x + r.w + 4.5f, r.y + r.h / 2 + CAP_HALF);
    }

    // ENV 1 and ENV 2
    for (int e = 1; e <= 2; ++e) {
        const std::string n = "env" + std::to_string(e);
        // Each envelope title starts at the left edge of its attack control.
        p.title(e == 1 ? "ENV 1" : "ENV 2", p.at(n + "_attack").x, T2, e == 1 ? 790 : 1044);
        p.above(n + "_attack", "A", C2);
        p.above(n + "_decay", "D", C2);
        p.above(n + "_sustain", "S", C2);
        p.above(n + "_release", "R", C2);
        p.above(n + "_shape", "LIN", p.at(n + "_shape").y - 4.5f);
        p.below(n + "_shape", "EXP");
    }

    // VOICE
    p.title("VOICE", 13, T3, 533);
    p.left_at("stack_width_0", "WIDTH", C3);
    const std::string_view widths[] = {"1", "2", "4", "8", "16", "32"};
    // Items stack_width_0 to stack_width_5 carry the six voice counts.
    for (int i = 0; i < 6; ++i) p.right_of("stack_width_" + std::to_string(i), widths[i], 3.5f);
    p.left_of("voice_mode", "POLY", 4);
    p.right_of("voice_mode", "SOLO", 4);
    p.right_of("legato", "LEGATO");
    p.above("unison_detune", "DETUNE", C3);
    p.above("portamento_time", "GLIDE", C3);
    p.above("spread", "SPREAD", C3);
    p.above("stack_phase", "PHASE", C3);
    p.left_at("stack_distrib_0", "DISTRIB", C3);
    p.right_of("stack_distrib_0", "LIN");
    p.right_of("stack_distrib_1", "GEO");
    p.right_of("stack_distrib_2", "RND");
    p.left_at("cross_mod_type_0", "CROSS MOD", C3);
    const std::string_view cross[] = {"OFF", "SYNC", "FM", "RING 1", "RING 2"};
    for (int i = 0; i < 5; ++i) p.right_of("cross_mod_type_" + std::to_string(i), cross[i]);
    p.above("cross_mod_amount", "FM AMT", C3);
    p.button("random", "RANDOM");
    p.button("matrix", "MOD MATRIX");

    // SCOPE: a dark window; the live trace draws its grid over it. The marks sit on the
    // full-scale lines, a tenth of the height inside the top and bottom.
    const Rect s = p.at("scope");
    p.title("SCOPE", 548.4f, T3, 946);
    well(c, s, 1.5f, 2.5f, rgba(11, 11, 12));
    // The marks sit at one tenth and nine tenths of the window's height. Each is a tick from 6 to
    // 3 left of the window, with its caption right-aligned 8 left of the window.
    for (const float f : {0.1f, 0.9f}) {
        const float y = s.y + f * s.h;
        c.rect(s.x - 6, y - 0.4f, 3, 0.8f, LABEL);
        caption(c, l, "0 dB", s.x - 8, y + 2.5f, Align::Right, LABEL, SMALL_SIZE, SMALL_TRACK);
    }

    // ARPEGGIATOR
    p.switched_title("ARPEGGIATOR", "arp_on", 946);
    // The arpeggiator's captions share one line, 5.5 above the mode items, instead of the row's
    // caption line.
    const float ca = p.at("arp_mode_0").y - 5.5f;
    p.left_at("arp_mode_0", "MODE", ca);
    const std::string_view modes[] = {"UP", "DOWN", "UP/DOWN", "RANDOM", "PLAYED"};
    for (int i = 0; i < 5; ++i) p.right_of("arp_mode_" + std::to_string(i), modes[i], 3.5f);
    p.left_at("arp_octaves_0", "OCTAVES", ca);
    for (int i = 0; i < 4; ++i) p.right_of("arp_octaves_" + std::to_string(i), std::to_string(i + 1), 3.5f);
    p.right_of("arp_hold", "HOLD", 3.5f);
    p.above("arp_rate", "RATE", ca);
    p.above("arp_gate", "GATE", ca);
    p.above("arp_swing", "SWING", ca);
    p.knob_scale("arp_rate", 6);
    p.knob_scale("arp_gate", 11);
    p.knob_scale("arp_swing", 11);

    // LAYER
    p.title("LAYER", 962.2f, T3, 1044);
    p.above("layer_pan", "PAN", p.at("layer_pan").y - 4.5f);
    p.above("layer_detune", "DETUNE", p.at("layer_detune").y - 4.5f);
    // Eleven dots, with the centre dot drawn as major.
    p.knob_scale("layer_pan", 11, true);
    p.knob_scale("layer_detune", 11, true);
}

void effects_page(Canvas& c, Lettering& l) {
    // An empty suffix makes at use each key as written, so layer-specific keys here carry their
    // own suffixes.
    Page p(c, l, "");
    constexpr float T1 = 105.5f, C1 = 140, C2 = 392;
    constexpr float R1 = 90, B1 = 332, R2 = 340, B2 = 575;

    p.divider(344, R1 + 2, B1);
    p.divider(738, R1 + 2, B1);
    p.divider(342, R2 + 2, B2);
    p.divider(563, R2 + 2, B2);
    p.divider(783, R2 + 2, B2);

    // Draws beds for the controls from EFFECTS_FIRST to the end of the layout.
    p.beds(fp::EFFECTS_FIRST, fp::CONTROL_COUNT);

    // MIXER
    p.title("MIXER", 19, T1, 336);
    const float groups[] = {34, 162};
    for (int i = 0; i < 2; ++i) {
        const std::string n = i == 0 ? "_l1" : "_l2";
        // Each layer's caption is centred 50 units right of its group's left x.
        caption(c, l, i == 0 ? "LAYER 1" : "LAYER 2", groups[i] + 50, C1, Align::Centre);
        p.above("mixer_pan" + n, "PAN", p.at("mixer_pan" + n).y - 5);
        p.above("mixer_detune" + n, "DETUNE", p.at("mixer_detune" + n).y - 5);
        p.knob_scale("mixer_pan" + n, 11, true);
        p.knob_scale("mixer_detune" + n, 11, true);
        p.right_of("layer_mute" + n, "MUTE");
    }
    p.right_of("split", "SPLIT");

    // DYNAMICS
    p.switched_title("DYNAMICS", "dynamics_on", 732);
    // dyn_in, dyn_gr and dyn_out are meters; their wells come from beds.
    p.above("dyn_in", "IN", C1);
    p.above("dynamics_mix", "MIX", C1);
    p.above("dyn_gr", "GR", C1);
    p.above("dyn_out", "OUT", C1);
    const std::pair<const char*, const char*> knobs[] = {{"dynamics_threshold", "THRESH"}, {"dynamics_ratio", "RATIO"},
                                                         {"dynamics_attack", "ATK"},       {"dynamics_release", "REL"},
                                                         {"dynamics_makeup", "MKUP"},      {"dynamics_drive", "DRIVE"}};
    for (const auto& [key, text] : knobs) {
        p.above(key, text, p.at(key).y - 5);
        p.knob_scale(key, 11);
    }

    // MASTER
    p.title("MASTER", 751, T1, 1044);
    p.above("master_tune", "TUNE", C1);
    p.above("master_volume", "VOLUME", C1);
    p.above("master_drift", "DRIFT", C1);
    p.above("master", "OUT", C1);
    // The quality switch's name sits left of its first item, with the item names to the right.
    p.left_of("quality_0", "QUALITY", 6);
    p.right_of("quality_0", "STANDARD");
    p.right_of("quality_1", "HIGH");
    p.right_of("limiter_on", "LIMIT");

    // PHASER, CHORUS, DELAY, REVERB
    p.switched_title("PHASER", "phaser_on", 336);
    p.above("phaser_rate", "RATE", C2);
    p.above("phaser_depth", "DEPTH", C2);
    p.above("phaser_fb", "FB", C2);
    p.above("phaser_stereo", "STEREO", C2);
    p.above("phaser_mix", "MIX", C2);
    p.switched_title("CHORUS", "chorus_on", 557);
    p.above("chorus_rate", "RATE", C2);
    p.above("chorus_depth", "DEPTH", C2);
    p.above("chorus_mix", "MIX", C2);
    p.switched_title("DELAY", "delay_on", 777);
    p.above("delay_time", "TIME", C2);
    p.above("delay_feedback", "FB", C2);
    p.above("delay_mix", "MIX", C2);
    p.right_of("delay_sync", "SYNC");
    p.right_of("delay_pingpong", "PING-PONG");
    p.switched_title("REVERB", "reverb_on", 1044);
    p.above("reverb_size", "SIZE", C2);
    p.above("reverb_decay", "DECAY", C2);
    p.above("reverb_damp", "DAMP", C2);
    p.above("reverb_mix", "MIX", C2);
}

}  // namespace

Canvas draw_background(Lettering& l, float scale) {
    Canvas c(fp::WIDTH, fp::HEIGHT, scale);
    c.paint_pixels([&](float, float y, std::uint32_t i, std::uint32_t j) {
        // The header texture darkens from 27 at the top to 24 at HEADER_BOTTOM; for example, y =
        // 42 gives 25.5.
        if (y < HEADER_BOTTOM) return brushed(27 - 3 * y / HEADER_BOTTOM, i, j, scale);
        // t runs from 0 at the header's bottom to 1 at the panel's bottom, so the body darkens
        // from 46 to 38.
        const float t = (y - HEADER_BOTTOM) / (fp::HEIGHT - HEADER_BOTTOM);
        return brushed(46 - 8 * t, i, j, scale);
    });
    // The panel's edge catches a little light.
    c.stroke(rounded(0.5f, 0.5f, fp::WIDTH - 1, fp::HEIGHT - 1, 2), rgba(255, 255, 255, 20), 1);
    // The header is drawn over the finished texture.
    header(c, l);
    return c;
}

Canvas draw_page(Lettering& l, float scale, int page, const Canvas& background) {
    Canvas c(fp::WIDTH, fp::HEIGHT, scale);
    // Copies the background at the origin, so it must have this canvas's size and scale. Pages 0
    // and 1 are the layer pages and page 2 is the effects page.
    c.draw(background);
    if (page == 2) effects_page(c, l);
    else layer_page(c, l, page);
    return c;
}

}  // namespace artwork
