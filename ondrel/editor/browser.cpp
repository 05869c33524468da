/*
 * Runs the preset browser panel: a column of places (factory categories, user folders and a "+ New
 * Folder" row), a column of presets, a search field, footer buttons and a status line that can
 * wrap to more rows. State that dialogs and callbacks must also reach (message, pending place
 * selection, store, factory list, folder tree, dirty flag, pending question, open flag) sits in
 * `Shared`, reached only through `with_shared`. Each update, `refresh_lists` compares the editor
 * session with what was last seen, asks the session to look at the store, takes a newer picture of
 * the folders, settles the chosen place and rebuilds both lists. `BrowserGeometry` derives every
 * rectangle from the panel rect and the status row count, so a message that needs more rows
 * rebuilds the geometry and re-lays the lists.
 */
#include "ondrel/editor/browser.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/editor/quoted_names.h"
#include "ondrel/messages.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/panels/theme.h"

namespace ondrel::browser {

namespace {

using namespace ondrel_core::input;
namespace reply = panel::reply;

// Height of one list row, shared by row placement, the drag ghost and the hover marks.
constexpr float ROW = list::ROW;

// The rect widened by 2 on every side; for example {10, 20, 30, 40} becomes {8, 18, 34, 44}.
Rect grown(const Rect& r) noexcept { return {r.x - 2.0f, r.y - 2.0f, r.w + 4.0f, r.h + 4.0f}; }

}  // namespace

// ---- rows and labels --------------------------------------------------------------------------

std::optional<std::string> PlaceRow::named_folder() const {
    // Only a place row holding a user place has a folder, and an uncategorised user place gives
    // nullopt as well, so callers get a value only for a named folder.
    if (kind != Kind::Place) return std::nullopt;
    const auto* user = std::get_if<UserPlace>(&place);
    if (user == nullptr) return std::nullopt;
    return user->folder;
}

// A factory place is described by its category, a user place by its folder name, or by the
// uncategorised text when the folder is nullopt.
std::string place_text(const Place& place) {
    if (const auto* f = std::get_if<FactoryPlace>(&place))
        return fmt::format(fmt::runtime(messages::FACTORY_PLACE), f->category);
    // The variant holds either a factory or a user place, so anything not factory is read as a
    // user place.
    const auto& folder = std::get<UserPlace>(place).folder;
    return fmt::format(fmt::runtime(messages::USER_PLACE),
                       folder ? std::string_view(*folder) : messages::UNCATEGORISED);
}

// Header rows show their own text and the New Folder row a fixed message; only place rows fall
// through to be formatted from their place.
std::string place_label(const PlaceRow& row) {
    switch (row.kind) {
        case PlaceRow::Kind::Header: return row.header;
        case PlaceRow::Kind::NewFolder: return std::string(messages::NEW_FOLDER_ROW);
        case PlaceRow::Kind::Place: break;
    }
    if (const auto* f = std::get_if<FactoryPlace>(&row.place))
        return fmt::format(fmt::runtime(messages::PLACE_ROW), f->category);
    const auto& folder = std::get<UserPlace>(row.place).folder;
    return fmt::format(fmt::runtime(messages::PLACE_ROW), folder ? std::string_view(*folder) : messages::UNCATEGORISED);
}

// Outside a search every entry comes from the one selected place, so the bare name is enough;
// search results mix places, so the place is added.
std::string entry_label(const Entry& entry, bool searching) {
    if (!searching) return entry.name;
    return fmt::format(fmt::runtime(messages::ENTRY_LABEL), entry.name, place_text(entry.place));
}

// Factory entries have no user path and give nullopt; user entries give whatever
// `PresetPath::make` builds from their folder and name.
std::optional<PresetPath> user_path(const Entry& entry) {
    const auto* user = std::get_if<UserPlace>(&entry.place);
    if (user == nullptr) return std::nullopt;
    return PresetPath::make(user->folder, entry.name);
}

// ---- shared state -----------------------------------------------------------------------------

std::vector<PlaceRow> Shared::place_rows() const {
    // Factory categories are listed once each, in order of first appearance; categories Bass,
    // Lead, Bass give a header, Bass, Lead. The views point into `factory`, which outlives this
    // call.
    std::vector<PlaceRow> rows;
    std::vector<std::string_view> categories;
    for (const auto& p : factory) {
        if (std::find(categories.begin(), categories.end(), p.category) == categories.end()) {
            categories.push_back(p.category);
        }
    }
    // The factory header is left out when there are no factory presets; the user header and the
    // New Folder row are always present.
    if (!categories.empty()) {
        rows.push_back(PlaceRow::heading(messages::FACTORY_HEADER));
        for (const auto c : categories) rows.push_back(PlaceRow::at(FactoryPlace{std::string(c)}));
    }
    rows.push_back(PlaceRow::heading(messages::USER_HEADER));
    for (const auto& folder : tree) rows.push_back(PlaceRow::at(UserPlace{folder.name}));
    rows.push_back(PlaceRow::new_folder());
    return rows;
}

// A nullopt text clears the message. A place given here is picked up by `settle_place` on the next
// refresh, and `dirty` makes that refresh look at the store again.
void Shared::done(std::optional<std::string> text, std::optional<Place> place) {
    message = std::move(text);
    if (place) select = std::move(place);
    dirty = true;
}

// ---- the editor's current preset ----------------------------------------------------------------

Seen seen(const editor::PresetSession& p) { return {p.name(), p.place(), p.notice()}; }

// True only when the session knows both its place and its name and both match.
bool is_current(const editor::PresetSession& p, const Place& place, std::string_view name) {
    return p.place() && p.name() && *p.place() == place && *p.name() == name;
}

// ---- geometry ---------------------------------------------------------------------------------

float places_width(float w) noexcept { return std::min(170.0f, std::max(100.0f, 0.36f * w)); }

// Each button's natural width is its text plus 16, with 4 between buttons. When the sum exceeds
// the panel width less 6, all widths scale by the same factor `g`. With panel x = 0, w = 300 and
// texts 40 and 60 wide, natural widths are 56 and 76, total 140, g = 1; the last button sits at x
// = 219 and the first at x = 159.
std::vector<Rect> footer_rects(const Rect& panel, std::span<const std::string_view> labels, const Measure& measure) {
    std::vector<float> natural;
    natural.reserve(labels.size());
    float total = 0.0f;
    for (const auto label : labels) {
        natural.push_back(measure(label) + 16.0f);
        total += natural.back() + 4.0f;
    }
    // The guard keeps an empty label list from dividing by zero.
    const float g = total > 0.0f ? std::min(1.0f, (panel.w - 6.0f) / total) : 1.0f;
    std::vector<Rect> rects(labels.size());
    float from_right = 0.0f;
    // Walks from the last label to the first, so buttons are laid from the panel's right edge
    // leftwards while keeping their order left to right.
    for (std::size_t i = labels.size(); i-- > 0;) {
        from_right += (natural[i] + 4.0f) * g;
        rects[i] = {std::round(panel.x + panel.w - 1.0f - from_right), panel.y + panel.h - 25.0f,
                    std::floor(g * natural[i]), 20.0f};
    }
    return rects;
}

// Clamped to keep a 2-unit margin inside the bounds. The menu opens below the point when it fits
// and otherwise above it: with bounds_h = 300, py = 250 and height 80, 330 exceeds 298, so top =
// 170.
Rect menu_at(float px, float py, float height, float bounds_w, float bounds_h) noexcept {
    const float left = std::max(2.0f, std::min(px, bounds_w - 2.0f - MENU_WIDTH));
    const float top = py + height <= bounds_h - 2.0f ? py : std::max(2.0f, py - height);
    return {left, top, MENU_WIDTH, height};
}

namespace {

// Height taken by each status row beyond the two that fit beside the footer.
constexpr float STATUS_ROW = 14.0f;

// What status rows past the footer's two take from the lists above them.
float status_band(std::size_t rows) noexcept {
    // `max` keeps the unsigned subtraction from wrapping below two rows; 0 to 2 rows give 0, and 4
    // rows give 28.
    return STATUS_ROW * static_cast<float>(std::max<std::size_t>(rows, 2) - 2);
}

}  // namespace

// The band shortens both columns and raises the status line by the same amount. The columns start
// 27 below the top, under the search field, and row areas sit just inside their column frames.
// With r.h = 400 and no band the columns are 344 high and the status line starts at r.y + 371, 28
// high.
BrowserGeometry::BrowserGeometry(const Rect& r, std::size_t status_rows) noexcept
    : band(status_band(status_rows)),
      places_w(places_width(r.w)),
      places{r.x + 4.0f, r.y + 27.0f, places_w, r.h - 56.0f - band},
      presets{r.x + places_w + 8.0f, r.y + 27.0f, r.w - places_w - 12.0f, r.h - 56.0f - band},
      search{r.x + 5.0f, r.y + 5.0f, r.w - 36.0f, 18.0f},
      close_zone{r.x + r.w - 27.0f, r.y + 1.0f, 26.0f, 26.0f},
      close_box{r.x + r.w - 23.0f, r.y + 5.0f, 18.0f, 18.0f},
      place_rows{r.x + 5.0f, r.y + 30.0f, places_w - 2.0f, r.h - 62.0f - band},
      preset_rows{r.x + places_w + 9.0f, r.y + 30.0f, r.w - places_w - 14.0f, r.h - 62.0f - band},
      marks_bottom(r.y + r.h - 32.0f - band),
      place_menu_right(r.x + places_w + 3.0f),
      preset_menu_right(r.x + r.w - 5.0f),
      right(r.x + r.w),
      status{r.x + 1.0f, r.y + r.h - 29.0f - band},
      status_h(28.0f + band),
      status_text_x(r.x + 7.0f),
      ghost_right(r.x + r.w - 1.0f),
      ghost_top(r.y + 1.0f),
      ghost_lowest(r.y + r.h - 19.0f) {}

namespace {

// A row of a column's row area, as scrolled.
Rect row_in(const Rect& rows, std::size_t index, float scroll) noexcept {
    // The row is not clipped and may lie partly or wholly outside the row area; callers that need
    // the visible part intersect it.
    return {rows.x, rows.y + ROW * static_cast<float>(index) - scroll, rows.w, ROW};
}

}  // namespace

Rect PresetBrowser::places_rect() const noexcept { return geometry_.places; }

Rect PresetBrowser::presets_rect() const noexcept { return geometry_.presets; }

Rect PresetBrowser::search_rect() const noexcept { return geometry_.search; }

Rect PresetBrowser::close_zone() const noexcept { return geometry_.close_zone; }

std::optional<Rect> PresetBrowser::place_row(std::size_t index) const noexcept {
    // Clipped to the row area, so a row scrolled fully out of view gives no rect.
    return row_in(geometry_.place_rows, index, places_.scroll()).intersect(geometry_.place_rows);
}

std::optional<Rect> PresetBrowser::preset_row(std::size_t index) const noexcept {
    return row_in(geometry_.preset_rows, index, presets_.scroll()).intersect(geometry_.preset_rows);
}

// The lists' own hit test is the row area, less the scroll bar's column while one shows: a press
// there scrolls and never picks up a preset.
std::optional<std::size_t> PresetBrowser::place_row_at(float px, float py) const noexcept {
    // Rows past the last label, such as empty space below a short list, give nothing.
    const auto row = places_.row_at(px, py);
    return row && *row < rows_.size() ? row : std::nullopt;
}

std::optional<std::size_t> PresetBrowser::preset_row_at(float px, float py) const noexcept {
    const auto row = presets_.row_at(px, py);
    return row && *row < entries_.size() ? row : std::nullopt;
}

// Out-of-range rows, such as a hover left from a longer list, give nullopt.
std::optional<PresetPath> PresetBrowser::user_preset(std::size_t row) const {
    if (row >= entries_.size()) return std::nullopt;
    return user_path(entries_[row]);
}

std::optional<std::string> PresetBrowser::named_folder(std::size_t row) const {
    if (row >= rows_.size()) return std::nullopt;
    return rows_[row].named_folder();
}

// The trailing return covers values outside the listed enumerators.
std::string_view footer_label(FooterAction action) noexcept {
    switch (action) {
        case FooterAction::Export: return messages::EXPORT;
        case FooterAction::Import: return messages::IMPORT;
        case FooterAction::Share: return messages::SHARE;
        case FooterAction::Random: return messages::RANDOM;
        case FooterAction::Init: return messages::INIT;
        case FooterAction::Save: return messages::SAVE;
        case FooterAction::SaveAs: return messages::SAVE_AS;
    }
    return {};
}

// Order here is the buttons' order left to right. Export and Import need `io_`; Share also needs
// the borrow to succeed, hold an object, and report that it can share, otherwise it is left out
// for this call.
std::vector<FooterAction> PresetBrowser::footer_actions() const {
    using enum FooterAction;
    std::vector<FooterAction> actions;
    actions.reserve(7);
    if (io_) {
        for (const FooterAction a : {Export, Import}) actions.push_back(a);
        const auto io = io_.try_borrow();
        if (io && **io && (**io)->can_share()) actions.push_back(Share);
    }
    for (const FooterAction a : {Random, Init, Save, SaveAs}) actions.push_back(a);
    return actions;
}

std::vector<std::string_view> PresetBrowser::footer_labels() const {
    std::vector<std::string_view> labels;
    for (const auto action : footer_actions()) labels.push_back(footer_label(action));
    return labels;
}

// Every call measures all labels again at scale 1, so the rect matches the one `draw` lays out.
std::optional<Rect> PresetBrowser::footer_button(std::size_t index) const {
    const auto labels = footer_labels();
    if (index >= labels.size()) return std::nullopt;
    return footer_rects(rect_, labels,
                        [this](std::string_view s) { return lettering_.width(s, dialog::TEXT_SIZE, 1.0f); })[index];
}

// The status line runs from its origin to 4 left of the leftmost footer button, or to the panel's
// right edge while working, when the buttons are hidden.
Rect PresetBrowser::status_rect() const {
    // While a change runs in steps its progress and Cancel take the whole footer.
    const auto first = working_ ? std::nullopt : footer_button(0);
    const float b0 = first ? first->x : geometry_.right;
    const auto [x, y] = geometry_.status;
    return {x, y, b0 - 4.0f - x, geometry_.status_h};
}

// Anchored at the Export button when it is shown, otherwise at the status origin. The menu is 42
// high and normally sits directly above the anchor, or 84 above it, but not above y = 2, when the
// anchor lies below the bounds.
Rect PresetBrowser::export_menu_rect() const {
    auto [ax, ay] = geometry_.status;
    const auto labels = footer_labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] == messages::EXPORT) {
            // Safe to dereference: `i` is below the label count, so the button exists.
            const Rect b = *footer_button(i);
            ax = b.x;
            ay = b.y;
        }
    }
    const float left = std::max(2.0f, std::min(ax, bounds_w_ - 2.0f - MENU_WIDTH));
    const float top = ay <= bounds_h_ - 2.0f ? ay - 42.0f : std::max(2.0f, ay - 84.0f);
    return {left, top, MENU_WIDTH, 42.0f};
}

Rect PresetBrowser::confirm_rect() const noexcept {
    return dialog::centred_over(260.0f, 74.0f, bounds_w_, bounds_h_, rect_);
}

// Only shown while the dragged preset is still listed. Width is measured at the draw scale so the
// name fits. The ghost sits 10 right of the pointer, pulled left so it does not pass the panel's
// right edge, and is kept vertically between the top and the lowest allowed row.
std::optional<Rect> PresetBrowser::ghost_rect(const Drag& drag, float scale) const {
    if (!entries_.holds(drag.path)) return std::nullopt;
    const float width = lettering_.width(drag.path.name, dialog::TEXT_SIZE, scale) + 12.0f;
    const float x = std::min(drag.x + 10.0f, geometry_.ghost_right - width);
    const float y = std::clamp(drag.y - 9.0f, geometry_.ghost_top, geometry_.ghost_lowest);
    return Rect{x, y, width, ROW};
}

// A drop needs the preset still listed and the pointer over a user place row whose folder differs
// from the preset's own. Headers, the New Folder row and factory places refuse. The target's
// folder may be nullopt, meaning uncategorised.
std::optional<PresetBrowser::Target> PresetBrowser::drop_target(const Drag& drag) const {
    if (!entries_.holds(drag.path)) return std::nullopt;
    const auto row = place_row_at(drag.x, drag.y);
    if (!row || rows_[*row].kind != PlaceRow::Kind::Place) return std::nullopt;
    const auto* user = std::get_if<UserPlace>(&rows_[*row].place);
    if (user == nullptr || user->folder == drag.path.folder) return std::nullopt;
    return Target{*row, user->folder};
}

// Repaint areas for a drag frame. The target row is not clipped, so a row half scrolled out is
// still covered, and both rects are widened to include outlines drawn at their edges.
std::vector<Rect> PresetBrowser::drag_rects(const Drag& drag) const {
    std::vector<Rect> rects;
    if (const auto ghost = ghost_rect(drag, 1.0f)) rects.push_back(grown(*ghost));
    if (const auto target = drop_target(drag))
        rects.push_back(grown(row_in(geometry_.place_rows, target->row, places_.scroll())));
    return rects;
}

std::optional<Rect> PresetBrowser::hover_rect(Column column, std::optional<std::size_t> row) const noexcept {
    if (!row) return std::nullopt;
    return column == Column::Places ? place_row(*row) : preset_row(*row);
}

// ---- model ------------------------------------------------------------------------------------

PresetBrowser::PresetBrowser(const Rect& rect, presets::SharedStore store, Factory factory,
                             editor::PresetSession& session, float bounds_w, float bounds_h)
    : rect_(rect),
      geometry_(rect),
      shared_(SharedState::make(
          Shared{std::nullopt, std::nullopt, std::move(store), factory, {}, false, std::nullopt, true})),
      factory_lower_([&] {
          // Lower-cased factory names, made once and indexed in step with `factory`, so a search
          // keystroke only compares strings.
          std::vector<std::string> lower;
          for (const auto& p : factory) lower.push_back(base::to_lower(p.name));
          return lower;
      }()),
      places_(places_rect(), {}, nullptr),
      presets_(presets_rect(), {}, nullptr),
      search_(new_search()),
      lettering_(tooltip::Lettering::shared()),
      bounds_w_(bounds_w),
      bounds_h_(bounds_h),
      io_(session.io()),
      seen_(seen(session)) {
    // Order matters: the picture must be taken before `choose_first_place` searches the user
    // folders, and the rows must exist before the presets' selection is placed.
    session.look_at_store();
    take_picture(session);
    choose_first_place(session);
    rebuild_places();
    rebuild_presets(session);
}

// Picks the session's place when known. With only a name, a factory category holding that name
// wins, then the first user folder listing it; failing both, the first factory category or the
// uncategorised folder. With neither, the first factory category, or uncategorised when there is
// no factory.
void PresetBrowser::choose_first_place(const editor::PresetSession& session) {
    const auto& current = session;
    // A copy of the factory list, so the search below can run outside the shared state's lock.
    const Factory factory = with_shared(shared_, [](Shared& s) { return s.factory; });
    place_guessed_ = false;
    if (current.place()) {
        place_ = *current.place();
    } else if (current.name()) {
        const std::string& name = *current.name();
        const auto in_factory =
            std::find_if(factory.begin(), factory.end(), [&](const auto& p) { return p.name == name; });
        std::optional<Place> found;
        if (in_factory != factory.end()) found = FactoryPlace{std::string(in_factory->category)};
        with_shared(shared_, [&](Shared& s) {
            for (const auto& f : s.tree)
                if (!found && std::find(f.presets->begin(), f.presets->end(), name) != f.presets->end())
                    found = UserPlace{f.name};
        });
        // An unmatched name falls back to uncategorised, replaced by the first factory category
        // when one exists.
        place_ = found ? *found : Place{UserPlace{}};
        if (!found && !factory.empty()) place_ = FactoryPlace{std::string(factory.front().category)};
        // Where the name is a user preset's shows once the store is read.
        place_guessed_ = reading();
    } else if (!factory.empty()) {
        place_ = FactoryPlace{std::string(factory.front().category)};
    } else {
        place_ = UserPlace{};
    }
}

// Records whether the picture is still being read even when nothing new is taken. The folder tree
// is copied into shared state only when the picture's version changed; the return says whether it
// was. A null picture counts as not reading.
bool PresetBrowser::take_picture(const editor::PresetSession& session) {
    const auto* picture = session.picture();
    reading_ = picture != nullptr && picture->reading();
    if (picture == nullptr || picture->version() == picture_version_) return false;
    picture_version_ = picture->version();
    with_shared(shared_, [&](Shared& s) { s.tree = picture->folders(); });
    return true;
}

// The field's own callback replies Ignored, so editing it acts through nothing here.
textfield::TextField PresetBrowser::new_search() const {
    return textfield::TextField(search_rect(), std::string(),
                                [](std::string, panel::Context&) -> Reply { return reply::Ignored{}; });
}

std::vector<std::string> PresetBrowser::place_labels() const {
    std::vector<std::string> labels;
    labels.reserve(rows_.size());
    for (const auto& r : rows_) labels.push_back(place_label(r));
    return labels;
}

// Outside a search rows show plain names; during a search each label also names its place.
std::vector<std::string> PresetBrowser::preset_labels() const {
    std::vector<std::string> labels;
    labels.reserve(entries_.size());
    for (std::size_t row = 0; row < entries_.size(); ++row)
        labels.push_back(query_.empty() ? entries_.name(row) : entry_label(entries_[row], true));
    return labels;
}

void PresetBrowser::rebuild_places() {
    rows_ = with_shared(shared_, [](Shared& s) { return s.place_rows(); });
    lay_places();
}

// Headers are always dimmed. A click writes the row into the shared pick cell, skipped when that
// cell is already borrowed. The row of `place_` is selected: while the place is the same as at the
// last lay-out, the scroll is kept; a new place found in the rows is selected afresh, and one not
// found leaves nothing selected.
void PresetBrowser::lay_places() {
    std::vector<bool> dimmed;
    dimmed.reserve(rows_.size());
    // "+ New Folder" clicked while the presets are read waits greyed, as a button that cannot act yet.
    for (const auto& r : rows_)
        dimmed.push_back(r.kind == PlaceRow::Kind::Header ||
                         (r.kind == PlaceRow::Kind::NewFolder && new_folder_waiting_));
    Pick pick = place_pick_;
    list::List l = list::List(places_rect(), place_labels(), [pick](std::size_t row, panel::Context&) -> Reply {
                       if (auto cell = pick.try_borrow_mut()) **cell = row;
                       return reply::Handled{};
                   }).with_dimmed(std::move(dimmed));
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const PlaceRow& r) { return r.is_place(place_); });
    const auto selected =
        it != rows_.end() ? std::optional(static_cast<std::size_t>(it - rows_.begin())) : std::nullopt;
    if (laid_place_ == place_) {
        l = std::move(l).with_view(selected, places_.scroll());
    } else if (selected) {
        l = std::move(l).with_selected(*selected);
    }
    laid_place_ = place_;
    places_ = std::move(l);
}

// Two modes: a whole folder shared as one list, or search hits stored as (list, row) pairs. Either
// way a path matches only a user place with that folder holding that name; copied factory entries
// never match.
bool Entries::holds(const PresetPath& path) const {
    if (listed_) {
        return listed_place_ == Place{UserPlace{path.folder}} &&
               std::find(listed_->begin(), listed_->end(), path.name) != listed_->end();
    }
    const Place place = UserPlace{path.folder};
    return std::any_of(found_.begin(), found_.end(), [&](const Found& f) {
        return lists_[f.list].place == place && (*lists_[f.list].names)[f.row] == path.name;
    });
}

void Entries::clear() {
    copied_.clear();
    listed_.reset();
    lists_.clear();
    found_.clear();
}

// A folder with no hits adds no list. With lists_ already holding 2 and hits at rows 0 and 3, list
// 2 is added with hits {2, 0} and {2, 3}.
void Entries::found(std::shared_ptr<const std::vector<std::string>> names, Place place,
                    const std::vector<std::uint32_t>& rows) {
    if (rows.empty()) return;
    const auto list = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back(List{std::move(names), std::move(place)});
    for (const std::uint32_t row : rows) found_.push_back(Found{list, row});
}

// The selected entry is copied by value before the entries are cleared, so `keep_view` can find it
// again by name and place.
void PresetBrowser::rebuild_presets(const editor::PresetSession& session) {
    const auto was = presets_.selected();
    const std::optional<Entry> was_selected =
        was && *was < entries_.size() ? std::optional(entries_[*was]) : std::nullopt;
    collect_entries();
    Pick pick = preset_pick_;
    list::List l(presets_rect(), preset_labels(), [pick](std::size_t row, panel::Context&) -> Reply {
        if (auto cell = pick.try_borrow_mut()) **cell = row;
        return reply::Handled{};
    });
    presets_ = keep_view(std::move(l), was_selected, session);
}

// A user place's presets, and those the search finds there, are the picture's own lists, shared;
// the factory's are copied. The lower-case names the search goes by were made as the picture was
// read, not in a keystroke.
void PresetBrowser::collect_entries() {
    // The query is trimmed and lower-cased: " Pad " becomes "pad". With no query a user place
    // shares its folder's list and a factory place copies that category's presets. With a query,
    // factory names containing the key are copied first, then the hits in each user folder.
    const std::string key = base::to_lower(base::trim(query_));
    entries_.clear();
    with_shared(shared_, [&](Shared& s) {
        if (key.empty() && std::holds_alternative<UserPlace>(place_)) {
            for (const auto& f : s.tree)
                if (place_ == Place{UserPlace{f.name}}) entries_.list(f.presets, place_);
            return;
        }
        for (std::size_t i = 0; i < s.factory.size(); ++i) {
            const auto& p = s.factory[i];
            const bool keep = key.empty() ? std::holds_alternative<FactoryPlace>(place_) &&
                                                std::get<FactoryPlace>(place_).category == p.category
                                          : factory_lower_[i].find(key) != std::string::npos;
            if (keep) entries_.add({std::string(p.name), FactoryPlace{std::string(p.category)}});
        }
        if (key.empty()) return;
        std::vector<std::uint32_t> rows;
        for (const auto& f : s.tree) {
            const auto& lower = *f.lower;
            // One buffer is reused for every folder's hits instead of a new vector per folder.
            rows.clear();
            for (std::size_t i = 0; i < lower.size(); ++i)
                if (lower[i].find(key) != std::string::npos) rows.push_back(static_cast<std::uint32_t>(i));
            entries_.found(f.presets, UserPlace{f.name}, rows);
        }
    });
}

list::List PresetBrowser::keep_view(list::List l, const std::optional<Entry>& was_selected,
                                    const editor::PresetSession& session) {
    // `current` matches the session's preset by name, and by place too when the session knows it;
    // `kept` matches the previously selected entry by name and place.
    Shown now{place_, query_, session.name(), session.place()};
    const auto current = entries_.find([&](const std::string& name, const Place& place) {
        return name == now.current && (!now.current_place || place == *now.current_place);
    });
    const auto kept = was_selected ? entries_.find([&](const std::string& name, const Place& place) {
        return name == was_selected->name && place == was_selected->place;
    })
                                   : std::nullopt;
    const bool same_view = shown_ && shown_->place == place_ && shown_->query == query_;
    // With nothing shown before, this counts as moved.
    const bool moved = !shown_ || shown_->current != now.current || shown_->current_place != now.current_place;
    shown_ = std::move(now);
    // The list changed under the user, as a file manager's does: what was selected stays selected
    // (by name) and the rows stay where they were. A new place or search, a preset that became the
    // current one, or the current one first found as the picture is read, is shown centred.
    if (!same_view || (current && current != kept && (moved || !was_selected)))
        return current ? std::move(l).with_selected(*current) : std::move(l);
    return std::move(l).with_view(kept ? kept : current, presets_.scroll());
}

// A message outranks the reading notice, which outranks the store's own problem; with none of
// these there is no status.
std::optional<std::string> PresetBrowser::status() const {
    return with_shared(shared_, [&](Shared& s) {
        if (s.message) return s.message;
        if (reading()) return std::optional<std::string>(messages::READING_PRESETS);
        return s.store.problem();
    });
}

// After the lists refresh, the status text may need a different number of rows; only then is the
// geometry rebuilt, the lists re-laid and the whole panel repainted.
panel::PanelRefresh PresetBrowser::on_update(editor::PanelContext& context) {
    panel::PanelRefresh refresh = refresh_lists(context);
    // A message that takes another number of rows moves the lists' bottom.
    const std::size_t rows = status_rows_for();
    if (rows == status_rows_) return refresh;
    status_rows_ = rows;
    geometry_ = BrowserGeometry(rect_, rows);
    lay_places();
    filter_presets(context.session);
    return panel::PanelRefresh::whole();
}

// Compares the session's name, place and notice with those last seen. Returns nothing when all
// match; otherwise it marks the session as followed and says whether the preset itself moved,
// while updating the shared message.
PresetBrowser::Followed PresetBrowser::follow_session(const editor::PresetSession& session, bool was_working) {
    Seen now = seen(session);
    if (now == seen_) return {};
    // A change in steps that ended takes its progress away and leaves its own message.
    const bool ended = was_working && !now.notice;
    // An import's, an export's or a long change's outcome outlasts the preset field's notice.
    const bool outcome_went = !now.notice && seen_.notice && seen_.notice == session.outcome();
    // Progress takes the line from the progress before it only: a refusal meanwhile stays until
    // the work ends, while the preset field goes on showing how far it is.
    with_shared(shared_, [&](Shared& s) {
        // While work ran, a new notice may replace only an empty message or the previous notice,
        // never another message set meanwhile.
        const bool over_progress = !was_working || !s.message || s.message == seen_.notice;
        if (!ended && !outcome_went && now.notice != seen_.notice && over_progress) s.message = now.notice;
        else if (ended && s.message == seen_.notice) s.message.reset();
    });
    const bool moved = now.name != seen_.name || now.place != seen_.place;
    seen_ = std::move(now);
    return {true, moved};
}

// Retries a guessed place once the store is read, then applies a place requested through `done`. A
// place no longer among the rows, such as a deleted folder, falls back to uncategorised.
void PresetBrowser::settle_place(const editor::PresetSession& session) {
    if (place_guessed_) choose_first_place(session);
    if (auto select = with_shared(shared_, [](Shared& s) { return std::exchange(s.select, std::nullopt); })) {
        place_ = std::move(*select);
        place_guessed_ = false;
    }
    const auto rows = with_shared(shared_, [](Shared& s) { return s.place_rows(); });
    if (std::none_of(rows.begin(), rows.end(), [&](const PlaceRow& r) { return r.is_place(place_); })) {
        place_ = UserPlace{};
    }
}

// `working_` is swapped for the session's state so both old and new are known. The store is looked
// at unless work simply continues with the preset unmoved, as on a progress tick.
panel::PanelRefresh PresetBrowser::refresh_lists(editor::PanelContext& context) {
    const bool was_working = std::exchange(working_, context.session.working());
    const auto [followed, moved] = follow_session(context.session, was_working);
    const bool changed = followed || was_working != working_;
    const bool dirty = with_shared(shared_, [](Shared& s) { return std::exchange(s.dirty, false); });
    // What changed may be in the store (a change, a save, a load from elsewhere): the session's
    // picture looks at it, and reads what changed over as many ticks as that takes.
    if (dirty || (changed && !(working_ && was_working && !moved))) context.session.look_at_store();
    const bool was_reading = reading_;
    const bool taken = take_picture(context.session);
    if (!changed && !dirty && !taken && was_reading == reading_) return panel::PanelRefresh::nothing();
    // Progress changes the status line alone.
    if (working_ && was_working && !moved && !dirty && !taken) return panel::PanelRefresh::some({status_rect()});
    // Skipped while reading, so a half-read folder tree does not discard the chosen place.
    if (!reading_) settle_place(context.session);
    rebuild_places();
    rebuild_presets(context.session);
    return panel::PanelRefresh::whole();
}

// Deferred clicks run once the picture is read, New Folder before Save As, one per poll. Only then
// does a pending delete question open its confirmation.
panel::Reply PresetBrowser::on_poll(editor::PanelContext& context) {
    // What was clicked while the picture was read is carried out once it is.
    if ((new_folder_waiting_ || save_as_waiting_) && !context.session.picture_reading()) {
        if (std::exchange(new_folder_waiting_, false)) return new_folder_now(context);
        save_as_waiting_ = false;
        return save_as(context.session);
    }
    auto question = with_shared(shared_, [](Shared& s) { return std::exchange(s.question, std::nullopt); });
    if (!question) return {};
    return reply::Open{folder_delete_ask(shared_, confirm_rect(), std::move(*question))};
}

// Records in the shared state that the panel is closed.
void PresetBrowser::on_close(editor::PanelContext&) {
    with_shared(shared_, [](Shared& s) { s.open = false; });
}

// Refuses an action while the session works: sets the busy message and returns true so the caller
// stops.
bool PresetBrowser::busy(editor::PanelContext& context) {
    if (!context.session.working()) return false;
    with_shared(shared_, [](Shared& s) { s.message = std::string(messages::BUSY_WORKING); });
    return true;
}

// Cancel sits in the status rect's lower right, 56 by 20, 4 in from the right and bottom edges.
Rect PresetBrowser::cancel_rect() const {
    const Rect status = status_rect();
    return {status.x + status.w - 60.0f, status.y + status.h - 24.0f, 56.0f, 20.0f};
}

namespace {

// `text` broken at blanks into lines at most `width` wide; none when that takes more than `most`
// lines or a word alone is wider.
std::optional<std::vector<std::string>> wrapped(std::string_view text, float width, std::size_t most,
                                                const Measure& measure) {
    // Greedy fill. With width measured in characters and width 6, "aa bbb cccc" gives "aa bbb" and
    // "cccc".
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        // With no further blank, `find` gives npos, so the word runs to the end.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // `at` may pass the end after the last word, which ends the loop.
        at = end + 1;
        // Consecutive blanks make empty words, which are skipped.
        if (word.empty()) continue;
        const std::string longer = line.empty() ? std::string(word) : line + ' ' + std::string(word);
        if (measure(longer) <= width) {
            line = longer;
            continue;
        }
        // A word too wide even alone fails the whole wrap rather than being split.
        if (line.empty() || measure(word) > width) return std::nullopt;
        lines.push_back(std::exchange(line, std::string(word)));
    }
    if (!line.empty()) lines.push_back(std::move(line));
    if (lines.size() > most) return std::nullopt;
    return lines;
}

}  // namespace

// While working the text stops 4 before Cancel; otherwise it runs to the status rect's right edge.
float PresetBrowser::status_text_width() const {
    const Rect line = status_rect();
    // The text stops short of Cancel.
    const float right = working_ ? cancel_rect().x - 4.0f : line.x + line.w;
    return right - geometry_.status_text_x;
}

// No message needs the footer's two rows. Otherwise the smallest count from 2 up that wraps the
// text is taken, and STATUS_ROWS when none below it does.
std::size_t PresetBrowser::status_rows_for() const {
    const auto text = status();
    if (!text) return 2;
    // Measured a little narrower than at the editor's own zoom, which may round its glyphs wider.
    const Measure measure = [&](std::string_view s) { return lettering_.width(s, dialog::TEXT_SIZE, 1.0f) * 1.04f; };
    for (std::size_t rows = 2; rows < STATUS_ROWS; ++rows)
        if (wrapped(*text, status_text_width(), rows, measure)) return rows;
    return STATUS_ROWS;
}

// A text that fits stays one line. Otherwise wrapping is tried with names first whole, then
// keeping 24, 12 and 6; the first that fits in `rows` wins, and `error_lines` in two lines is the
// last resort.
std::vector<std::string> PresetBrowser::status_text_lines(std::string_view text, float scale, std::size_t rows) const {
    const Measure measure = [&](std::string_view s) { return lettering_.width(s, dialog::TEXT_SIZE, scale); };
    const float width = status_text_width();
    if (measure(text) <= width) return {std::string(text)};
    // A message too long for the room beside the footer's buttons (an outcome that says what was
    // done and what was not) goes on below, as a dialog's does; names give way before it is cut.
    for (const std::size_t keep :
         {std::numeric_limits<std::size_t>::max(), std::size_t{24}, std::size_t{12}, std::size_t{6}}) {
        if (auto lines =
                wrapped(editor::shortened_names(text, keep, editor::NameCut::KeepStartAndEnd), width, rows, measure))
            return std::move(*lines);
    }
    return dialog::SaveAs::error_lines(text, width, 2, measure);
}

// The line's width is cut to where the text may run. Several lines share the status height
// equally: 56 high and 2 lines gives 28 each.
std::vector<PresetBrowser::StatusLine> PresetBrowser::status_lines(float scale) const {
    const auto text = status();
    if (!text) return {};
    Rect line = status_rect();
    line.w = geometry_.status_text_x + status_text_width() - line.x;
    const auto lines = status_text_lines(*text, scale, status_rows_);
    if (lines.size() == 1) return {{lines.front(), line}};
    const float row = line.h / static_cast<float>(lines.size());
    std::vector<StatusLine> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back({lines[i], {line.x, line.y + row * static_cast<float>(i), line.w, row}});
    return out;
}

// ---- drawing ----------------------------------------------------------------------------------

void PresetBrowser::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    // Painted back to front: background, search, close box, lists, hover marks, status, footer,
    // then the drag target and ghost above all, and the frame last.
    const theme::Theme theme = theme::current();
    dialog::fill_rounded(pixmap, rect_, theme.background, t);

    search_.draw(pixmap, t);
    if (search_.text().empty()) {
        const Rect field = search_rect();
        dialog::label(lettering_, pixmap, messages::SEARCH_HINT, field, field.x + 8.0f, theme.text_dim, t);
    }
    theme::draw_close(pixmap, geometry_.close_box, hover_close_, t);

    places_.draw(pixmap, t);
    presets_.draw(pixmap, t);

    if (!drag_) {
        // The ellipsis sits at a fixed spot of the row; a row scrolled half out shows it only
        // while that spot is inside the row area.
        const BrowserGeometry& g = geometry_;
        const auto mark = [&](const Rect& rows, std::size_t row, float scroll, float right) {
            // The mark is 9 below the row's top; it shows only while that point lies between the
            // row area's top and `marks_bottom`.
            const float cy = row_in(rows, row, scroll).y + 9.0f;
            if (cy >= rows.y && cy < g.marks_bottom) dialog::dots(pixmap, theme.text, t, right - 19.0f, cy);
        };
        if (hover_preset_ && user_preset(*hover_preset_))
            mark(g.preset_rows, *hover_preset_, presets_.scroll(), g.preset_menu_right);
        if (hover_place_ && named_folder(*hover_place_))
            mark(g.place_rows, *hover_place_, places_.scroll(), g.place_menu_right);
    }

    for (const auto& [text, line] : status_lines(t.sx))
        dialog::label(lettering_, pixmap, text, line, geometry_.status_text_x, theme.text, t);
    if (working_) dialog::button(lettering_, pixmap, messages::CANCEL, cancel_rect(), false, false, t);

    const auto labels = footer_labels();
    const auto buttons = footer_rects(rect_, labels, [this](std::string_view s) {
        return lettering_.width(s, dialog::TEXT_SIZE, 1.0f);
    });
    // Footer buttons are not drawn while work runs; Cancel and the progress take their place.
    for (std::size_t i = 0; i < buttons.size() && !working_; ++i) {
        const Rect& b = buttons[i];
        if (hover_footer_ == i) dialog::fill_rounded(pixmap, b, theme.hover, t);
        dialog::outline(pixmap, b, t);
        // Measured at the draw scale so the label is centred as drawn.
        const float tw = lettering_.width(labels[i], dialog::TEXT_SIZE, t.sx);
        dialog::label(lettering_, pixmap, labels[i], b, b.x + b.w / 2.0f - tw / 2.0f, theme.text, t);
    }

    if (drag_) {
        if (const auto target = drop_target(*drag_)) {
            // The selection's colour, opaque: where the preset goes, not a fault.
            theme::Rgba outline = theme.accent;
            outline.a = 255;
            if (const auto row = place_row(target->row)) dialog::outline_in(pixmap, *row, outline, t, 2.0f);
        }
        if (const auto ghost = ghost_rect(*drag_, t.sx)) {
            dialog::fill_rounded(pixmap, *ghost, theme.background, t);
            dialog::outline(pixmap, *ghost, t);
            dialog::label(lettering_, pixmap, drag_->path.name, *ghost, ghost->x + 6.0f, theme.text, t);
        }
    }
    dialog::outline(pixmap, rect_, t);
}

// The hand shows over any listed row of either column.
panel::Cursor PresetBrowser::cursor(float x, float y) const {
    return place_row_at(x, y) || preset_row_at(x, y) ? panel::Cursor::Hand : panel::Cursor::Arrow;
}

std::optional<Rect> PresetBrowser::opaque() const { return dialog::inset_opaque(rect_); }

}  // namespace ondrel::browser
