#include "tools/artwork/preview.h"

#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ondrel-core/input/layout.h"
#include "platform/raster/png.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/faceplate/images.h"
#include "qel7d/params.h"
#include "tools/artwork/art.h"

namespace artwork {
namespace {

using ondrel_core::layout::Control;
using ondrel_core::layout::Skin;
using Tag = ondrel_core::layout::ControlKind::Tag;
namespace fp = qel7d::faceplate;

// The parameter each control shows (by key, or radio group), layer suffix dropped; Layer 2 rows
// take the Layer 2 twin. Only for the preview: the editor's bindings are made elsewhere.
const std::map<std::string_view, std::uint32_t> LAYER_PARAMS = {
    {"osc1_wave", 0},        {"osc1_octave", 3},       {"osc1_coarse", 1},     {"osc1_fine", 2},
    {"osc1_pw", 5},          {"osc1_free_run", 6},     {"osc2_wave", 7},       {"osc2_octave", 10},
    {"osc2_coarse", 8},      {"osc2_fine", 9},         {"osc2_pw", 12},        {"osc2_free_run", 13},
    {"osc1_level", 4},       {"osc2_level", 11},       {"sub_level", 14},      {"noise_level", 17},
    {"noise_color", 18},     {"filter_mode", 22},      {"filter_slope", 23},   {"hpf_cutoff", 24},
    {"cutoff", 19},          {"cutoff_tuned", 26},     {"filter_key_track", 25}, {"resonance", 20},
    {"drive", 21},           {"lfo1_shape", 42},       {"lfo1_rate", 43},      {"lfo1_sync", 44},
    {"lfo1_delay_time", 45}, {"lfo1_fade", 46},        {"lfo1_free_run", 47},  {"lfo2_shape", 48},
    {"lfo2_rate", 49},       {"lfo2_sync", 50},        {"env1_attack", 27},    {"env1_decay", 28},
    {"env1_sustain", 29},    {"env1_release", 30},     {"env1_shape", 31},     {"env2_attack", 32},
    {"env2_decay", 33},      {"env2_sustain", 34},     {"env2_release", 35},   {"env2_shape", 36},
    {"stack_width", 51},     {"voice_mode", 52},       {"legato", 53},         {"unison_detune", 54},
    {"portamento_time", 55}, {"spread", 56},           {"stack_phase", 57},    {"stack_distrib", 58},
    {"cross_mod_type", 15},  {"cross_mod_amount", 16}, {"layer_level", 38},    {"layer_pan", 40},
    {"layer_detune", 41},    {"arp_on", 381},          {"arp_mode", 383},      {"arp_octaves", 384},
    {"arp_hold", 382},       {"arp_rate", 385},        {"arp_gate", 386},      {"arp_swing", 387}};

const std::map<std::string_view, std::uint32_t> OTHER_PARAMS = {
    {"layer2_on", 377},       {"lfo2_link", 380},       {"split_point", 379},     {"split", 378},
    {"mixer_level_l1", 38},   {"mixer_pan_l1", 40},     {"mixer_detune_l1", 41},  {"layer_mute_l1", 39},
    {"mixer_level_l2", 113},  {"mixer_pan_l2", 115},    {"mixer_detune_l2", 116}, {"layer_mute_l2", 114},
    {"dynamics_on", 177},     {"dynamics_threshold", 178}, {"dynamics_ratio", 179}, {"dynamics_attack", 180},
    {"dynamics_release", 181}, {"dynamics_makeup", 182}, {"dynamics_drive", 183},  {"dynamics_mix", 184},
    {"master_tune", 151},     {"master_volume", 152},   {"master_drift", 153},    {"quality", 155},
    {"limiter_on", 154},      {"phaser_on", 160},       {"phaser_rate", 161},     {"phaser_depth", 162},
    {"phaser_fb", 163},       {"phaser_stereo", 165},   {"phaser_mix", 164},      {"chorus_on", 156},
    {"chorus_rate", 157},     {"chorus_depth", 158},    {"chorus_mix", 159},      {"delay_on", 166},
    {"delay_time", 167},      {"delay_sync", 170},      {"delay_feedback", 168},  {"delay_mix", 169},
    {"delay_pingpong", 171},  {"reverb_on", 172},       {"reverb_size", 173},     {"reverb_decay", 174},
    {"reverb_damp", 175},     {"reverb_mix", 176}};

std::optional<std::uint32_t> param_of(const Control& c) {
    const std::string_view name = c.kind.tag == Tag::Radio ? c.kind.group : c.key;
    if (auto it = OTHER_PARAMS.find(name); it != OTHER_PARAMS.end()) return it->second;
    if (name.size() < 3) return std::nullopt;
    const std::string_view suffix = name.substr(name.size() - 3);
    if (suffix != "_l1" && suffix != "_l2") return std::nullopt;
    const auto it = LAYER_PARAMS.find(name.substr(0, name.size() - 3));
    if (it == LAYER_PARAMS.end()) return std::nullopt;
    if (suffix == "_l1") return it->second;
    return it->second >= qel7d::ARP_FIRST ? it->second + qel7d::ARP_FIELDS : it->second + qel7d::LAYER_PARAM_COUNT;
}

// The control's widget value at its parameter's default.
float default_value(const Control& c) {
    const auto id = param_of(c);
    if (!id) return 0.0f;
    const auto& spec = qel7d::PARAMS[*id];
    if (c.kind.tag == Tag::Radio) return spec.default_value == static_cast<float>(c.kind.position) ? 1.0f : 0.0f;
    return spec.normalize(spec.default_value);
}

// Draws `frame` with its top-left pixel at logical (x, y), through `extra` (a rotation).
void put(raster::Pixmap& target, const raster::Pixmap& frame, float scale, float x, float y,
         const raster::Transform& extra = raster::Transform::identity()) {
    const auto t = raster::Transform::from_scale(scale, scale).pre_concat(extra).pre_translate(x, y).pre_scale(
        1.0f / scale, 1.0f / scale);
    auto m = target.as_mut();
    m.draw_pixmap(0, 0, frame.as_ref(), raster::PixmapPaint{}, t);
}

void write_png(const raster::Pixmap& p, const std::filesystem::path& path) {
    const auto png = raster::encode_png(p.as_ref());
    if (!png) throw std::runtime_error("artwork: PNG encoding failed");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out) throw std::runtime_error("artwork: cannot write " + path.string());
}

}  // namespace

void write_previews(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    Lettering l;
    for (const float scale : {1.0f, 2.0f}) {
        // Every skin's frames at this scale, by skin record.
        std::map<const Skin*, std::vector<Canvas>> frames;
        for (const Control& c : fp::CONTROLS) {
            if (!c.skin || frames.contains(c.skin)) continue;
            std::vector<Canvas> set;
            const auto first = static_cast<std::size_t>(
                (c.skin->frames[0].variants.data() - &fp::images::VARIANTS[0][0]) / fp::images::SCALE_COUNT);
            for (std::size_t k = 0; k < c.skin->frames.size(); ++k)
                set.push_back(draw_skin_frame(first, k, c.skin->frames[k].width, c.skin->frames[k].height, scale));
            frames.emplace(c.skin, std::move(set));
        }
        const Canvas background = draw_background(l, scale);
        for (int page = 0; page < 3; ++page) {
            Canvas c = draw_page(l, scale, page, background);
            const std::uint16_t shown[] = {static_cast<std::uint16_t>(page)};
            for (const Control& ctl : fp::CONTROLS) {
                if (!ctl.skin || !ondrel_core::layout::is_shown(ctl, shown)) continue;
                const auto& f = frames.at(ctl.skin);
                const auto& r = ctl.rect;
                const float v = std::clamp(default_value(ctl), 0.0f, 1.0f);
                switch (ctl.kind.tag) {
                    case Tag::Knob: {
                        const float sweep = ctl.skin->sweep, step = ctl.skin->step;
                        float phase = std::fmod((v - 0.5f) * sweep, step);
                        if (phase < 0) phase += step;
                        const auto n = static_cast<long>(f.size()) - 1;
                        const long k = 1 + (std::lround(phase / step * static_cast<float>(n)) % n);
                        put(c.pixmap(), f[static_cast<std::size_t>(k)].pixmap(), scale, r.x, r.y);
                        put(c.pixmap(), f[0].pixmap(), scale, r.x, r.y,
                            raster::Transform::from_rotate_at((v - 0.5f) * sweep, r.x + r.w / 2, r.y + r.h / 2));
                        break;
                    }
                    case Tag::Fader: {
                        const float cap = std::min(0.6f * r.w, 0.25f * r.h);
                        const float cy = std::max(r.h - cap, 1.0f) * (1 - v) + r.y;
                        const raster::Pixmap& lit = f[1].pixmap();
                        const float lit_top = cy + cap / 2;
                        auto rect = raster::Rect::from_xywh(r.x, lit_top, r.w, r.y + r.h - lit_top);
                        if (rect) {
                            raster::Paint paint;
                            paint.shader = raster::Pattern{lit.as_ref(), raster::FilterQuality::Bilinear, 1.0f,
                                                           raster::Transform::from_row(1 / scale, 0, 0, 1 / scale, r.x, r.y)};
                            auto m = c.pixmap().as_mut();
                            m.fill_rect(*rect, paint, c.transform());
                        }
                        put(c.pixmap(), f[2].pixmap(), scale, r.x, cy);
                        break;
                    }
                    case Tag::Tab:
                        put(c.pixmap(), f[ctl.kind.position == page ? 1 : 0].pixmap(), scale, r.x, r.y);
                        break;
                    default:
                        put(c.pixmap(), f[v >= 0.5f ? 1 : 0].pixmap(), scale, r.x, r.y);
                        break;
                }
            }
            const std::string name = "preview_" + std::to_string(page) + (scale == 1.0f ? "_x1" : "_x2");
            write_png(c.pixmap(), dir / (name + ".png"));
            if (scale == 2.0f) {
                // Quadrants, to look at the 2x pixels one to one.
                for (int q = 0; q < 4; ++q) {
                    auto part = raster::Pixmap::make(1060, 586);
                    auto m = part->as_mut();
                    m.draw_pixmap(static_cast<float>(-(q % 2) * 1060), static_cast<float>(-(q / 2) * 586),
                                  c.pixmap().as_ref(), raster::PixmapPaint{1.0f, raster::BlendMode::Source},
                                  raster::Transform::identity());
                    write_png(*part, dir / (name + "_q" + std::to_string(q) + ".png"));
                }
            }
            if (scale == 1.0f) {
                // The smallest zoom the editor offers, resampled as the editor would.
                auto small = raster::Pixmap::make(795, 440);
                auto m = small->as_mut();
                m.draw_pixmap(0, 0, c.pixmap().as_ref(),
                              raster::PixmapPaint{1.0f, raster::BlendMode::Source, raster::FilterQuality::Bicubic},
                              raster::Transform::from_scale(0.75f, 0.75f));
                write_png(*small, dir / ("preview_" + std::to_string(page) + "_x0.75.png"));
            }
        }
    }
}

}  // namespace artwork
