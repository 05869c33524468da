#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/shared.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-model/binding.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/table.h"
#include "platform/raster/transform.h"
#include "qel7d/ids.h"
#include "qel7d/params.h"

// The modulation matrix as the editor sees it: 16 slots per layer, each six route parameters and a
// depth. A slot is active while it is on with a source and a destination (a NaN in any of them makes
// it inactive). The layer pages' Mod Matrix buttons light while their layer has an active slot and
// open the matrix page. Main thread only.
namespace qel7d::matrix {

using ondrel_model::binding::BoxedBinding;
using ondrel_model::model::Edit;
using ondrel_model::param::ParamIndex;

enum Field : std::uint32_t { On, Source, Dest, Curve, ScaleBy, ScaleCurve };

// On, Source and Dest of every slot, Layer 1 first; entries 48 × L to 48 × L + 47 are layer L's.
inline constexpr std::array<ParamIndex, 96> WATCHED = [] {
    std::array<ParamIndex, 96> ids{};
    std::size_t n = 0;
    for (std::uint32_t layer = 0; layer < 2; ++layer)
        for (std::uint32_t slot = 0; slot < ROUTE_SLOTS; ++slot)
            for (std::uint32_t f = On; f <= Dest; ++f) ids[n++] = route_param_id(layer, slot, f);
    return ids;
}();

// The route parameter of a slot's field.
constexpr ParamIndex route(std::uint32_t layer, std::uint32_t slot, Field field) noexcept {
    return route_param_id(layer, slot, field);
}
// The slot's depth, a layer parameter; stops for a slot beyond 15.
ParamIndex depth(std::uint32_t layer, std::uint32_t slot);

bool active(std::span<const float> values, std::uint32_t layer, std::uint32_t slot);
std::uint32_t active_count(std::span<const float> values, std::uint32_t layer);
// "Mod Matrix, Layer 2  1 slot active".
std::string describe(std::span<const float> values, std::uint32_t layer);
// The Mod Matrix button of a layer: opens its control's panel, lit while a slot is active.
BoxedBinding button(std::uint32_t layer);

// A picked source. A slot that had no source is also switched on when the pick is a source;
// one that had one keeps its On value. Each parameter is one gesture; the caller groups them.
void pick_source(Edit& edit, std::uint32_t layer, std::uint32_t slot, float source);
// Every route field and the depth to 0, as one undo step.
void clear(Edit& edit, std::uint32_t layer, std::uint32_t slot);

// ---- the matrix page: a table of one row per slot ----

// A curve drawn in a cell: points and band in percent of the cell (y downwards).
struct Glyph {
    std::vector<raster::Point> points;
    float band_start = 0.0f;
    float band_width = 0.0f;
};
using Glyphs = std::array<Glyph, 12>;
using SharedGlyphs = base::Shared<Glyphs>;

// The twelve curve glyphs; a piece of the point text that is not "x,y" is skipped.
Glyphs convert_glyphs();
Glyph parse_glyph(std::string_view points, float band_start, float band_width);
// The glyph painter of the curve cells; an index beyond the twelve draws nothing.
void paint_glyph(const Glyphs& glyphs, raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& cell,
                 std::size_t index, ondrel::theme::Rgba colour, const raster::Transform& t);

// The page's rectangle, centred on the first page group's region; at most 16 rows high. A layout
// without page groups stops.
ondrel_core::geom::Rect rect(const ondrel_core::layout::Layout& layout);
std::vector<ondrel::table::Column> columns();
ondrel::table::Row row(std::uint32_t layer, std::uint32_t slot, const SharedGlyphs& glyphs);
// A fresh table of the layer's 16 slots, with its close box.
std::unique_ptr<ondrel::table::Table> panel(const ondrel::editor::PanelSetup& setup, std::uint32_t layer);
// Registers the pages of the two Mod Matrix buttons (controls 12 and 101).
void install(ondrel::editor::EditorState& state);

}  // namespace qel7d::matrix
