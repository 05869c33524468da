#pragma once
#include <optional>
#include <string>

#include "ondrel/editor/editor_widget.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"

// The faceplate's preset strip: the current preset's name between a "previous" and a "next"
// chevron, with "*" when the sound was changed since, and for 1.5 s an operation's notice in the
// name's place. Pressing its zones is the preset button binding's business; this only shows.
// Editor thread only.
namespace ondrel::editor {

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
