#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ondrel/editor/editor_widget.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"

// The faceplate's preset strip: the current preset's name between a "previous" and a "next"
// chevron, with "*" when the sound was changed since, and for 1.5 s an operation's notice in the
// name's place. Pressing its zones is the preset button binding's business; this only shows.
// Editor thread only.
namespace ondrel::editor {

// A message in a form at most `width` wide for one line, its counts whole: as it is when it fits;
// else its quoted names shortened; then without what follows the last count's word; then its
// opening words before a colon down to the first; then without the last count's word. The
// shortest of these when none fits; a message without counts is cut at a word, with an ellipsis.
std::string fitted_notice(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// What the field shows, copied from the editor state at each sync.
struct FieldText {
    std::optional<std::string> name;
    std::optional<std::string> notice;
    bool modified = false;
    bool operator==(const FieldText&) const = default;
};

class PresetField final : public widget::EditorWidget {
public:
    PresetField();

    // ---- widget::EditorWidget ----
    bool update(const editor::EditorState& state) override;
    void draw(::raster::PixmapMut& pixmap, const widget::Rect& rect, const ::raster::Transform& t,
              const widget::WidgetState& state) const override;

    // A chevron 3 wide and 6 high centred at (cx, cy); direction -1 points left, +1 right.
    static void arrow(::raster::PixmapMut& pixmap, theme::Rgba colour, const ::raster::Transform& t, float cx, float cy,
                      float direction);

    const FieldText& shown() const noexcept { return text_; }

private:
    FieldText text_;
    tooltip::Lettering lettering_;
};

}  // namespace ondrel::editor
