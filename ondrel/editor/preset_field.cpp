#include "ondrel/editor/preset_field.h"

#include <algorithm>

#include "ondrel/editor/editor_state.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::editor {

PresetField::PresetField() : lettering_(tooltip::Lettering::shared()) {}

bool PresetField::update(const editor::EditorState& state) {
    const auto& p = state.presets();
    FieldText now{p.name(), p.notice(), p.modified()};
    if (now == text_) return false;
    text_ = std::move(now);
    return true;
}

void PresetField::draw(::raster::PixmapMut& pixmap, const widget::Rect& rect, const ::raster::Transform& t,
                       const widget::WidgetState& state) const {
    const theme::Theme theme = theme::current();
    dialog::fill_rounded(pixmap, rect, theme.background, t);
    if (state.hot != 0) dialog::fill_rounded(pixmap, rect, theme.hover, t);
    dialog::outline(pixmap, rect, t);

    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    const float zone = std::min(0.25f * w, 16.0f);
    const float cy = y + h / 2.0f;
    arrow(pixmap, theme.text, t, x + zone / 2.0f, cy, -1.0f);
    arrow(pixmap, theme.text, t, x + w - zone / 2.0f, cy, 1.0f);

    const std::string_view text = text_.notice ? *text_.notice
                                  : text_.name ? *text_.name
                                               : std::string_view(messages::INIT_NAME);
    float right = x + w - zone;
    if (!text_.notice && text_.modified) {
        const float r = x + w - zone - 8.0f;
        dialog::label(lettering_, pixmap, "*", {r, y, 8.0f, h}, r + 1.0f, theme.text, t);
        right = r;
    }
    dialog::label(lettering_, pixmap, text, {x + zone, y, right - (x + zone), h}, x + zone + 2.0f, theme.text, t);
}

void PresetField::arrow(::raster::PixmapMut& pixmap, theme::Rgba colour, const ::raster::Transform& t, float cx,
                        float cy, float d) {
    ::raster::PathBuilder b;
    b.move_to(cx - 1.5f * d, cy - 3.0f);
    b.line_to(cx + 1.5f * d, cy);
    b.line_to(cx - 1.5f * d, cy + 3.0f);
    const auto path = b.finish();
    if (!path) return;
    const ::raster::Stroke stroke{1.2f, 4.0f, ::raster::LineCap::Round, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid(colour.color()), stroke, t);
}

}  // namespace ondrel::editor
