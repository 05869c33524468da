// Pictures of the editor before its window exists: each page of the faceplate rendered through the
// compositor, with the real widgets and artwork and every control at its parameter's default, at
// zoom 1 and 2. Zoom 2 pictures are also cut into quadrants to look at their pixels one to one.
//
//   qel7d_compositor_preview <dir>    writes compositor_<page>_x1.png, compositor_<page>_x2.png and
//                                     compositor_<page>_x2_q<0..3>.png into <dir>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondrel-core/compositor.h"
#include "ondrel-core/raster.h"
#include "ondrel-core/widget.h"
#include "platform/raster/png.h"
#include "qel7d/faceplate/faceplate.h"
#include "tools/artwork/defaults.h"

namespace {

namespace fp = qel7d::faceplate;
namespace fs = std::filesystem;
using ondrel_core::compositor::Compositor;
using ondrel_core::layout::Control;
using ondrel_core::widget::WidgetState;
using Tag = ondrel_core::layout::ControlKind::Tag;

// Throws when encoding fails or when the stream is bad after writing, so main reports the failure.
void write_png(::raster::PixmapRef p, const fs::path& path) {
    const auto png = ::raster::encode_png(p);
    if (!png) throw std::runtime_error("PNG encoding failed");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<WidgetState> default_states(std::uint16_t page) {
    // The vector is indexed by control id, so ids must run from 0 to the number of controls minus
    // one.
    std::vector<WidgetState> states(fp::CONTROLS.size());
    for (const Control& c : fp::CONTROLS) {
        WidgetState& s = states[c.id];
        s.value = artwork::default_value(c);
        // Only the tab whose position equals the page shows as selected; every control also gets
        // its parameter's default value.
        s.selected = c.kind.tag == Tag::Tab && c.kind.position == page;
    }
    return states;
}

void render_pages(const fs::path& dir, float scale) {
    ondrel_core::raster::SkinCache skins;
    std::vector<ondrel_core::widget::BoxedWidget> widgets;
    // Makes one widget per control, in CONTROLS order, all sharing one skin cache.
    for (const Control& c : fp::CONTROLS) widgets.push_back(ondrel_core::widget::widget_for(c, skins));
    Compositor compositor = Compositor::with_widgets(fp::LAYOUT, std::move(widgets));
    compositor.set_scale(scale);
    compositor.set_badge(std::string(QEL7D_VERSION));
    ondrel_core::raster::EmbeddedRaster face(fp::FACEPLATE, ::raster::Color::from_rgba8(32, 32, 36, 255));
    // The frame size is read after set_scale, so each zoom gets a frame of its own physical size.
    const auto [w, h] = compositor.frame_size();
    auto frame = ::raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (!frame) throw std::runtime_error("cannot make the frame");
    const std::string zoom = scale == 1.0f ? "_x1" : "_x2";
    for (std::uint16_t page = 0; page < fp::PAGES[0].pages.size(); ++page) {
        compositor.show_page(0, page);
        // Damaging everything makes each render repaint the whole frame, not only what changed
        // since the previous page.
        compositor.damage_all();
        auto target = frame->as_mut();
        compositor.render(target, face, default_states(page));
        const std::string name = "compositor_" + std::to_string(page) + zoom;
        write_png(frame->as_ref(), dir / (name + ".png"));
        // Quadrants are cut only from the zoom 2 pictures.
        if (scale != 2.0f) continue;
        for (int q = 0; q < 4; ++q) {
            auto part = ::raster::Pixmap::make(static_cast<std::uint32_t>(w / 2), static_cast<std::uint32_t>(h / 2));
            auto m = part->as_mut();
            // Quadrant q takes column q % 2 and row q / 2. Drawing the frame shifted by minus that
            // offset puts the quarter at the origin, and Source blending copies the pixels instead
            // of compositing them. For example, q = 3 shifts by (−w/2, −h/2), which gives the
            // bottom right quarter.
            m.draw_pixmap(static_cast<float>(-(q % 2) * (w / 2)), static_cast<float>(-(q / 2) * (h / 2)),
                          frame->as_ref(), ::raster::PixmapPaint{1.0f, ::raster::BlendMode::Source},
                          ::raster::Transform::identity());
            write_png(part->as_ref(), dir / (name + "_q" + std::to_string(q) + ".png"));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exits with 2 for wrong usage, 1 for any exception, and 0 once every picture is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qel7d_compositor_preview <dir>\n");
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        fs::create_directories(dir);
        // Zoom 1 pictures are written before zoom 2.
        for (const float scale : {1.0f, 2.0f}) render_pages(dir, scale);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qel7d_compositor_preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
