#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/shared.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/panel.h"
#include "ondrel/panels/textfield.h"
#include "ondrel/panels/tooltip.h"

// The dialog that saves a preset under a new name: a name field, a folder choice that opens a
// list of the user folders, an error line, "Cancel" and "Save". It knows nothing of presets: Save
// (the button or Enter) hands the name as typed and the chosen folder to the owner's callback,
// which answers a reply (close, or replace with a confirmation) or an error message that the
// dialog shows while it stays open; or that its answer comes later, which the dialog then asks for
// at each tick, taking no other Save meanwhile. Editor thread only.
namespace ondrel::dialog {

using panel::Rect;
using panel::Reply;

class SaveAs final : public panel::Panel {
public:
    using Folder = std::optional<std::string>;  // none: the root
    using Answer = std::variant<Reply, std::string>;
    // An answer still to come: none until it has.
    using Later = std::function<std::optional<Answer>(panel::Context& context)>;
    using Outcome = std::variant<Reply, std::string, Later>;
    using OnSave = std::function<Outcome(std::string name, Folder folder, panel::Context& context)>;

    SaveAs(const Rect& rect, std::string name, Folder folder, std::vector<std::string> folders, float frame_width,
           float frame_height, OnSave on_save);

    using Measure = std::function<float(std::string_view)>;
    static constexpr float ERROR_LINE = 16.0f;

    // The lines an error message is shown in, each at most `width` wide by `measure`: the whole
    // text, two lines broken at a blank, or its start and its end (where the cause is) with an
    // ellipsis each.
    static std::vector<std::string> error_lines(std::string_view text, float width, std::size_t max_lines,
                                                const Measure& measure);
    // Where the error message is drawn.
    Rect error_rect() const noexcept;

    Reply save(panel::Context& context);
    // The list that picks the folder, placed below the folder box (above when it doesn't fit).
    list::List folder_list();

    const textfield::TextField& name() const noexcept { return name_; }
    Folder folder() const;
    const std::optional<std::string>& error() const noexcept { return error_; }
    std::optional<int> hovered() const noexcept { return hovered_; }
    std::string debug_text() const;

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float x, float y) const override;
    Reply input(const panel::RawKind& event, double time_ms, panel::Context& context) override;
    std::optional<Rect> opaque() const override;
    bool takes_text() const override { return true; }
    Reply poll(panel::Context& context) override;

private:
    Reply answered(Answer answer);

    std::optional<int> hovered_;
    textfield::TextField name_;
    std::vector<std::string> folders_;
    std::optional<std::string> error_;
    base::Shared<Folder> folder_;  // the folder list's pick writes it while the dialog lives
    OnSave on_save_;
    Later later_;  // a Save's answer still to come
    tooltip::Lettering lettering_;
    Rect rect_;
    float frame_height_;
};

}  // namespace ondrel::dialog
