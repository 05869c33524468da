/*
 * Implements the save-as dialog: a name field, a folder box that opens a folder list as its own
 * panel, a band for an error message, and Cancel and Save buttons. Save hands the name and folder
 * to the owner's callback, which answers at once with a Reply or an error string, or returns a
 * Later that poll asks on every tick until it answers. The chosen folder lives in a shared cell,
 * so the list's pick callback can write it while the list sits above the dialog on the stack.
 * Error text too wide for the band is split over two lines, or cut to its start and end.
 */
#include "ondrel/panels/save_as.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ondrel/messages.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/theme.h"
#include "platform/raster/path.h"

namespace ondrel::dialog {

namespace {

using namespace ondrel_core::input;

// Both boxes start 62 px in, after the label column, and end 10 px from the right edge; input
// tests presses against the same edges.
Rect name_field(const Rect& r) noexcept { return {r.x + 62.0f, r.y + 10.0f, r.w - 72.0f, 20.0f}; }
Rect folder_box(const Rect& r) noexcept { return {r.x + 62.0f, r.y + 38.0f, r.w - 72.0f, 20.0f}; }

// The cut of `text` at the largest character boundary whose piece fits `width`, from the front
// (head) or from the back (tail).
std::size_t fitting_head(std::string_view text, float width, const SaveAs::Measure& measure) {
    // When not even the first character fits, the cut is 0 and the head is empty.
    std::size_t best = 0;
    // Each step moves past a whole UTF-8 character by skipping continuation bytes (10xxxxxx): for
    // the bytes 'a', 0xC3, 0xA9 the steps end at 1 and then at 3.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (measure(text.substr(0, next)) > width) break;
        best = pos = next;
    }
    return best;
}
std::size_t fitting_tail(std::string_view text, float width, const SaveAs::Measure& measure) {
    // Starting at the end means an empty tail when not even the last character fits.
    std::size_t best = text.size();
    for (std::size_t pos = text.size(); pos > 0;) {
        std::size_t prev = pos - 1;
        while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
        if (measure(text.substr(prev)) > width) break;
        best = pos = prev;
    }
    return best;
}

}  // namespace

std::vector<std::string> SaveAs::error_lines(std::string_view text, float width, std::size_t max_lines,
                                             const Measure& measure) {
    // One line when the text fits, or when the band has room for fewer than two lines.
    if (measure(text) <= width || max_lines < 2) return {std::string(text)};
    // Two lines broken at a blank when the text fits them.
    std::size_t head = fitting_head(text, width, measure);
    // Searching up to head+1 lets a blank just past the fitting piece count as the break; a blank
    // at 0 would leave the first line empty, so the cut then stays mid-word at head.
    const std::size_t blank = text.substr(0, head + 1).find_last_of(' ');
    if (blank != std::string_view::npos && blank > 0) head = blank;
    std::string_view rest = text.substr(head);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (measure(rest) <= width) return {std::string(text.substr(0, head)), std::string(rest)};
    // Too long for both: keep the start and the end, where the cause is.
    constexpr std::string_view ELLIPSIS = "…";
    // The ellipsis's width is taken off, so each cut line still fits once the ellipsis is added.
    const float room = width - measure(ELLIPSIS);
    return {std::string(text.substr(0, fitting_head(text, room, measure))) + std::string(ELLIPSIS),
            std::string(ELLIPSIS) + std::string(text.substr(fitting_tail(text, room, measure)))};
}

Rect SaveAs::error_rect() const noexcept {
    // The band between the folder box and the buttons, the dialog's full width: room for a
    // message that names the preset and the cause.
    return {rect_.x + 10.0f, rect_.y + 62.0f, rect_.w - 20.0f, std::max(rect_.h - 98.0f, ERROR_LINE)};
}

// The frame's width is part of the dialog's description but places nothing: the folder list takes
// the dialog's own width and only needs the frame's height to choose below or above.
SaveAs::SaveAs(const Rect& rect, std::string name, Folder folder, std::vector<std::string> folders,
               float /*frame_width*/, float frame_height, OnSave on_save)
    : name_(name_field(rect), std::move(name), [](std::string, panel::Context&) { return Reply{}; }),
      folders_(std::move(folders)),
      folder_(base::Shared<Folder>::make(std::move(folder))),
      on_save_(std::move(on_save)),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect),
      frame_height_(frame_height) {}

SaveAs::Folder SaveAs::folder() const {
    // While the cell is mutably borrowed this reads as no folder.
    const auto f = folder_.try_borrow();
    return f ? **f : Folder{};
}

std::string SaveAs::debug_text() const {
    const Folder f = folder();
    return fmt::format("SaveAs {{ name: \"{}\", folder: {} }}", name_.text(), f ? fmt::format("\"{}\"", *f) : "none");
}

Reply SaveAs::save(panel::Context& context) {
    // While a Later is pending, further Saves (Enter or the button) are absorbed and on_save_ is
    // not called again.
    if (later_) return panel::reply::Handled{};
    Outcome outcome = on_save_(name_.text(), folder(), context);
    if (auto* later = std::get_if<Later>(&outcome)) {
        later_ = std::move(*later);
        return panel::reply::Handled{};
    }
    if (auto* reply = std::get_if<Reply>(&outcome)) return answered(std::move(*reply));
    return answered(std::move(std::get<std::string>(outcome)));
}

Reply SaveAs::poll(panel::Context& context) {
    if (!later_) return {};
    auto answer = later_(context);
    // An empty answer means the owner is still working; later_ is cleared before answering, so the
    // next Save calls on_save_ again.
    if (!answer) return {};
    later_ = nullptr;
    return answered(std::move(*answer));
}

Reply SaveAs::answered(Answer answer) {
    if (auto* reply = std::get_if<Reply>(&answer)) return std::move(*reply);
    // A string answer is kept in error_ and shown in the error band.
    error_ = std::move(std::get<std::string>(answer));
    return panel::reply::Handled{};
}

list::List SaveAs::folder_list() {
    std::vector<std::string> items;
    items.reserve(folders_.size() + 1);
    // Row 0 stands for no folder, so folder i sits at row i+1 and the pick callback subtracts one.
    items.emplace_back(messages::UNCATEGORISED);
    items.insert(items.end(), folders_.begin(), folders_.end());
    std::size_t selected = 0;
    if (const Folder f = folder()) {
        const auto it = std::find(folders_.begin(), folders_.end(), *f);
        if (it != folders_.end()) selected = static_cast<std::size_t>(it - folders_.begin()) + 1;
    }
    // At most 8 rows plus the frame: 3 folders give 4 rows, 78 px; 20 folders give 150 px and a
    // scroll bar.
    const float height = static_cast<float>(std::min<std::size_t>(items.size(), 8)) * list::ROW + 6.0f;
    const float below = rect_.y + 59.0f;
    // Below the box when it ends 2 px inside the frame, else ending just above the box, clamped to
    // 2. With frame 300, y 200 and height 150: 259+150 > 298, so top = max(237-150, 2) = 87.
    const float top = frame_height_ - 2.0f >= below + height ? below : std::max(rect_.y + 37.0f - height, 2.0f);
    // The callback keeps its own handle on the cell and its own copy of the names.
    auto cell = folder_;
    auto names = folders_;
    return list::List({rect_.x + 62.0f, top, rect_.w - 72.0f, height}, std::move(items),
                      [cell, names](std::size_t row, panel::Context&) -> Reply {
                          // If the cell cannot be borrowed the folder stays as it was, but the
                          // list still closes.
                          if (auto f = cell.try_borrow_mut()) **f = row == 0 ? Folder{} : Folder{names[row - 1]};
                          return panel::reply::Close{};
                      })
        .with_selected(selected);
}

void SaveAs::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    const float x = rect_.x, y = rect_.y, w = rect_.w;
    fill_rounded(pixmap, rect_, theme.background, t);
    outline(pixmap, rect_, t);
    label(lettering_, pixmap, messages::NAME_LABEL, {x + 10.0f, y + 10.0f, 52.0f, 20.0f}, x + 10.0f, theme.text_dim, t);
    name_.draw(pixmap, t);
    label(lettering_, pixmap, messages::FOLDER_LABEL, {x + 10.0f, y + 38.0f, 52.0f, 20.0f}, x + 10.0f, theme.text_dim,
          t);
    const Rect box = folder_box(rect_);
    // A width of 1/t.sx draws the outline one device pixel wide.
    outline_in(pixmap, box, theme.outline, t, 1.0f / t.sx);
    const Folder f = folder();
    label(lettering_, pixmap, f ? std::string_view(*f) : messages::UNCATEGORISED, box, x + 68.0f, theme.text, t);

    // The chevron sits 20 px from the right edge, level with the folder box's middle (38 + 10).
    const float cx = x + w - 20.0f, cy = y + 48.0f;
    ::raster::PathBuilder chevron;
    chevron.move_to(cx - 3.0f, cy - 1.5f);
    chevron.line_to(cx, cy + 1.5f);
    chevron.line_to(cx + 3.0f, cy - 1.5f);
    if (const auto path = chevron.finish()) {
        const ::raster::Stroke stroke{1.2f, 4.0f, ::raster::LineCap::Round, ::raster::LineJoin::Miter};
        pixmap.stroke_path(*path, ::raster::Paint::solid(theme.text_dim.color()), stroke, t);
    }
    if (error_) {
        const Rect area = error_rect();
        // The line count is how many ERROR_LINE rows fit the band; under two, error_lines keeps
        // the text on one line.
        const auto lines = error_lines(*error_, area.w, static_cast<std::size_t>(area.h / ERROR_LINE),
                                       [&](std::string_view s) { return lettering_.width(s, TEXT_SIZE, t.sx); });
        // Centres the lines in the band vertically.
        float top = area.y + (area.h - ERROR_LINE * static_cast<float>(lines.size())) / 2.0f;
        for (const auto& line : lines) {
            label(lettering_, pixmap, line, {area.x, top, area.w, ERROR_LINE}, area.x, theme.text, t);
            top += ERROR_LINE;
        }
    }
    // Hover index 0 highlights Cancel, 1 highlights Save.
    button(lettering_, pixmap, messages::CANCEL, cancel_button(rect_), hovered_ == 0, false, t);
    button(lettering_, pixmap, messages::SAVE, action_button(rect_), hovered_ == 1, true, t);
}

panel::Cursor SaveAs::cursor(float x, float y) const {
    return button_at(rect_, x, y) ? panel::Cursor::Hand : panel::Cursor::Arrow;
}

std::optional<Rect> SaveAs::opaque() const { return inset_opaque(rect_); }

Reply SaveAs::input(const panel::RawKind& event, double time_ms, panel::Context& context) {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    if (const auto* press = std::get_if<raw::Press>(&event)) {
        const float px = press->position.x, py = press->position.y;
        // Presses between the left edge of the boxes and the right margin go to the name field or
        // open the folder list, by row.
        if (px >= x + 62.0f && px < x + w - 10.0f) {
            if (py >= y + 10.0f && py < y + 30.0f) return name_.input(event, time_ms, context);
            if (py >= y + 38.0f && py < y + 58.0f)
                return panel::reply::Open{std::make_unique<list::List>(folder_list())};
        }
        // The button row, 10 to 32 px above the bottom: Cancel spans w-160 to w-88 and Save w-82
        // to w-10.
        if (py >= y + h - 32.0f && py < y + h - 10.0f) {
            if (px >= x + w - 160.0f && px < x + w - 88.0f) return panel::reply::Close{};
            if (px >= x + w - 82.0f && px < x + w - 10.0f) return save(context);
        }
        // Presses anywhere else in the dialog are absorbed as Handled.
        return panel::reply::Handled{};
    }
    if (const auto* move = std::get_if<raw::Move>(&event)) {
        // The field sees every move, whether or not the hovered button changes.
        Reply field = name_.input(event, time_ms, context);
        const auto b = button_at(rect_, move->position.x, move->position.y);
        if (b == hovered_) return field;
        auto rects = hover_change(rect_, hovered_, b);
        hovered_ = b;
        // The hover repaint comes first; a Repaint from the field joins its rectangles.
        return Reply::repaint(std::move(rects)).and_(std::move(field));
    }
    if (std::holds_alternative<raw::Release>(event)) return name_.input(event, time_ms, context);
    if (const auto* k = std::get_if<raw::Key>(&event)) {
        // Enter saves; every other key, Escape aside (the view takes it), goes to the name field.
        if (k->down && k->key == Key::named(Key::Enter)) return save(context);
        return name_.input(event, time_ms, context);
    }
    return panel::reply::Ignored{};
}

}  // namespace ondrel::dialog
