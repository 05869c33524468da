/*
 * Renders the faceplate's three pages with every skinned control drawn at its default value, and
 * writes each page as PNG files. For each of the two scales, it first draws each distinct skin's
 * frames once into `frames`, keyed by the skin record, so controls sharing a skin reuse them. It
 * then draws the page and lays each shown control's frames over it through `put`. Knobs combine a
 * knurled body frame with a rotated pointer, faders combine a clipped lit track with a cap, and
 * tabs and two-state controls pick one frame. 2x pages are also cut into quadrants, and 1x pages
 * are also resampled to 0.75.
 */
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
#include "tools/artwork/defaults.h"

namespace artwork {
namespace {

using ondrel_core::layout::Control;
using ondrel_core::layout::Skin;
using Tag = ondrel_core::layout::ControlKind::Tag;
namespace fp = qel7d::faceplate;

// Draws `frame` with its top-left pixel at logical (x, y), through `extra` (a rotation).
void put(raster::Pixmap& target, const raster::Pixmap& frame, float scale, float x, float y,
         const raster::Transform& extra = raster::Transform::identity()) {
    // The chain applies right to left to frame pixels: divide by scale into logical units, shift
    // to (x, y), apply `extra` (so a rotation pivots on a logical point), then multiply by scale
    // into target pixels.
    const auto t = raster::Transform::from_scale(scale, scale)
                       .pre_concat(extra)
                       .pre_translate(x, y)
                       .pre_scale(1.0f / scale, 1.0f / scale);
    auto m = target.as_mut();
    // Drawn at origin 0,0 because all placement is carried by `t`.
    m.draw_pixmap(0, 0, frame.as_ref(), raster::PixmapPaint{}, t);
}

void write_png(const raster::Pixmap& p, const std::filesystem::path& path) {
    // Throws if encoding fails, and below if the stream fails on open or write, so a preview never
    // fails silently.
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
            // The map key is the skin record's address, so several controls sharing one skin draw
            // its frames only once per scale.
            if (!c.skin || frames.contains(c.skin)) continue;
            std::vector<Canvas> set;
            // The skin's first variant pointer lies inside the flattened `VARIANTS` table; its
            // element offset divided by the row length `SCALE_COUNT` gives the row index of the
            // skin's first frame, which `draw_skin_frame` switches on.
            const auto first = static_cast<std::size_t>(
                (c.skin->frames[0].variants.data() - &fp::images::VARIANTS[0][0]) / fp::images::SCALE_COUNT);
            for (std::size_t k = 0; k < c.skin->frames.size(); ++k)
                set.push_back(draw_skin_frame(first, k, c.skin->frames[k].width, c.skin->frames[k].height, scale));
            frames.emplace(c.skin, std::move(set));
        }
        const Canvas background = draw_background(l, scale);
        for (int page = 0; page < 3; ++page) {
            Canvas c = draw_page(l, scale, page, background);
            // Holds only the current page, so `is_shown` passes exactly the controls visible on
            // this page.
            const std::uint16_t shown[] = {static_cast<std::uint16_t>(page)};
            for (const Control& ctl : fp::CONTROLS) {
                if (!ctl.skin || !ondrel_core::layout::is_shown(ctl, shown)) continue;
                // Cannot miss, since the loop above added every skinned control's skin.
                const auto& f = frames.at(ctl.skin);
                const auto& r = ctl.rect;
                const float v = std::clamp(default_value(ctl), 0.0f, 1.0f);
                switch (ctl.kind.tag) {
                    case Tag::Knob: {
                        const float sweep = ctl.skin->sweep, step = ctl.skin->step;
                        // Body frames only need the angle within one knurl repeat. With sweep 270,
                        // step 15 and v 0.75, the angle is 67.5 and the phase is 7.5; at v 0.25
                        // fmod gives -7.5, which is lifted to 7.5.
                        float phase = std::fmod((v - 0.5f) * sweep, step);
                        if (phase < 0) phase += step;
                        const auto n = static_cast<long>(f.size()) - 1;
                        // Frame 0 is the pointer, so body frames run 1..n. With n = 8 and phase
                        // 7.5 of 15, the rounding gives 4 and k = 5. The modulo sends a phase that
                        // rounds up to a full step back to frame 1.
                        const long k = 1 + (std::lround(phase / step * static_cast<float>(n)) % n);
                        put(c.pixmap(), f[static_cast<std::size_t>(k)].pixmap(), scale, r.x, r.y);
                        // The pointer turns by the full angle about the control's centre, on top
                        // of the body.
                        put(c.pixmap(), f[0].pixmap(), scale, r.x, r.y,
                            raster::Transform::from_rotate_at((v - 0.5f) * sweep, r.x + r.w / 2, r.y + r.h / 2));
                        break;
                    }
                    case Tag::Fader: {
                        // The cap is at most a quarter of the height. For an 18×82 fader the cap
                        // is 10.8; at v 0.5, cy sits 35.6 below the top, and v 1 puts the cap at
                        // the top.
                        const float cap = std::min(0.6f * r.w, 0.25f * r.h);
                        const float cy = std::max(r.h - cap, 1.0f) * (1 - v) + r.y;
                        const raster::Pixmap& lit = f[1].pixmap();
                        const float lit_top = cy + cap / 2;
                        // The lit track shows only from the cap's middle down to the bottom of the
                        // control. The fill is skipped when no rect comes back.
                        auto rect = raster::Rect::from_xywh(r.x, lit_top, r.w, r.y + r.h - lit_top);
                        if (rect) {
                            raster::Paint paint;
                            paint.shader =
                                raster::Pattern{lit.as_ref(), raster::FilterQuality::Bilinear, 1.0f,
                                                raster::Transform::from_row(1 / scale, 0, 0, 1 / scale, r.x, r.y)};
                            auto m = c.pixmap().as_mut();
                            m.fill_rect(*rect, paint, c.transform());
                        }
                        put(c.pixmap(), f[2].pixmap(), scale, r.x, cy);
                        break;
                    }
                    case Tag::Tab:
                        // Frame 1 is the selected look, used for the tab whose position is this
                        // page.
                        put(c.pixmap(), f[ctl.kind.position == page ? 1 : 0].pixmap(), scale, r.x, r.y);
                        break;
                    // Other skinned kinds have two states; defaults of 0.5 and up show frame 1.
                    default: put(c.pixmap(), f[v >= 0.5f ? 1 : 0].pixmap(), scale, r.x, r.y); break;
                }
            }
            const std::string name = "preview_" + std::to_string(page) + (scale == 1.0f ? "_x1" : "_x2");
            write_png(c.pixmap(), dir / (name + ".png"));
            if (scale == 2.0f) {
                // Quadrants, to look at the 2x pixels one to one.
                for (int q = 0; q < 4; ++q) {
                    // Four 1060×586 tiles; q % 2 picks the column and q / 2 the row, so together
                    // they cover 2120×1172 pixels. Source blend copies the pixels without mixing.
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
