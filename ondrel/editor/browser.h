#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "base/shared.h"
#include "ondrel-model/preset.h"
#include "ondrel/editor/editor_panel.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/panel.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/panels/textfield.h"
#include "ondrel/panels/tooltip.h"
#include "ondrel/presets/place.h"
#include "ondrel/presets/preset_io.h"
#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_picture.h"

// The preset browser: a modal panel with the places (factory categories, the user root and folders,
// a row that creates a folder) on the left and the presets of the chosen place, or of every place
// while a search text is entered, on the right. Its menus, rename fields and confirmations are
// panels pushed above it; they change the store themselves and report back through the browser's
// `Shared` state, which the browser applies at its next `update`. The browser never sorts: it keeps
// the order of the factory list and of the session's picture of the store. Editor thread only.
namespace ondrel::browser {

using panel::Rect;
using panel::Reply;
using presets::FactoryPlace;
using presets::Place;
using presets::PresetPath;
using presets::UserPlace;
using Factory = std::span<const ondrel_model::preset::FactoryPreset>;
using Pick = base::Shared<std::optional<std::size_t>>;

// One row of the presets column.
struct Entry {
    std::string name;
    Place place;
    bool operator==(const Entry&) const = default;
};

// The presets column's rows: the factory's finds, copied (a few hundred at most), then the user
// presets as the picture's own lists hold them, shared and never copied (a folder can hold 100,000):
// a place's whole list, or a search's finds by list and row.
class Entries {
public:
    std::size_t size() const noexcept { return copied_.size() + (listed_ ? listed_->size() : found_.size()); }
    bool empty() const noexcept { return size() == 0; }
    Entry operator[](std::size_t row) const { return Entry{name(row), place(row)}; }
    const std::string& name(std::size_t row) const {
        if (row < copied_.size()) return copied_[row].name;
        row -= copied_.size();
        if (listed_) return (*listed_)[row];
        return (*lists_[found_[row].list].names)[found_[row].row];
    }
    const Place& place(std::size_t row) const {
        if (row < copied_.size()) return copied_[row].place;
        return listed_ ? listed_place_ : lists_[found_[row - copied_.size()].list].place;
    }
    // The row of the first entry `is(name, place)` holds for.
    template <class Is>
    std::optional<std::size_t> find(Is is) const {
        for (std::size_t row = 0; row < size(); ++row)
            if (is(name(row), place(row))) return row;
        return std::nullopt;
    }
    // Whether the user preset at `path` is a row.
    bool holds(const PresetPath& path) const;

    void clear();
    void add(Entry entry) { copied_.push_back(std::move(entry)); }
    // Every name of `names`, in `place`, as the rows after those added.
    void list(std::shared_ptr<const std::vector<std::string>> names, Place place) {
        listed_ = std::move(names);
        listed_place_ = std::move(place);
    }
    // Rows `rows` of `names`, in `place`, after those found before.
    void found(std::shared_ptr<const std::vector<std::string>> names, Place place,
               const std::vector<std::uint32_t>& rows);

private:
    struct List {
        std::shared_ptr<const std::vector<std::string>> names;
        Place place;
    };
    struct Found {
        std::uint32_t list;
        std::uint32_t row;
    };
    std::vector<Entry> copied_;
    std::shared_ptr<const std::vector<std::string>> listed_;
    Place listed_place_;
    std::vector<List> lists_;
    std::vector<Found> found_;
};

// One row of the places column.
struct PlaceRow {
    enum class Kind : std::uint8_t { Header = 0, Place = 1, NewFolder = 2 };
    Kind kind = Kind::Header;
    std::string header;                  // Header: "FACTORY" or "USER"
    presets::Place place = UserPlace{};  // Place only

    static PlaceRow heading(std::string_view text) { return {Kind::Header, std::string(text), UserPlace{}}; }
    static PlaceRow at(presets::Place p) { return {Kind::Place, {}, std::move(p)}; }
    static PlaceRow new_folder() { return {Kind::NewFolder, {}, UserPlace{}}; }
    bool is_place(const presets::Place& p) const { return kind == Kind::Place && place == p; }
    // A user folder other than the root: what has a folder menu.
    std::optional<std::string> named_folder() const;
    bool operator==(const PlaceRow&) const = default;
};

// "Factory · Bass", "User · Pads", "User · Uncategorised".
std::string place_text(const Place& place);
std::string place_label(const PlaceRow& row);
// The name alone, or the name and its place while a search text (even blanks) is entered.
std::string entry_label(const Entry& entry, bool searching);
// The user preset an entry stands for; none for a factory entry.
std::optional<PresetPath> user_path(const Entry& entry);

// What the browser shares with the menus and dialogs it opens.
struct Shared {
    std::optional<std::string> message;  // the status line
    std::optional<Place> select;         // the place to switch to at the next update
    presets::SharedStore store;
    Factory factory{};
    // The session's picture of the store as the columns last took it.
    std::vector<presets::StorePicture::Pictured> tree;
    bool dirty = false;  // rebuild both columns at the next update
    // A folder delete's question that ended in steps: the browser asks it at its next poll.
    std::optional<presets::ListedFolder> question;
    bool open = true;  // the browser is open: a change that ends shows its outcome in its status line

    std::vector<PlaceRow> place_rows() const;
    void done(std::optional<std::string> text, std::optional<Place> place = std::nullopt);
};
using SharedState = base::Shared<Shared>;

// Runs f on the shared state, borrowed mutably for the call only; a second borrow is a violated
// invariant (the browser and the panels it opened never hold it at once).
template <class F>
decltype(auto) with_shared(const SharedState& shared, F&& f) {
    auto borrowed = shared.try_borrow_mut();
    if (!borrowed) base::stop("browser state already borrowed");
    return std::forward<F>(f)(**borrowed);
}

// Measures a label at size 11, in logical pixels.
using Measure = std::function<float(std::string_view)>;

// Width of the places column for a panel w wide.
float places_width(float w) noexcept;
// The footer buttons of a panel: right-aligned, 4 apart, shrunk together when they don't fit.
std::vector<Rect> footer_rects(const Rect& panel, std::span<const std::string_view> labels, const Measure& measure);
// What a footer button does.
enum class FooterAction : std::uint8_t { Export, Import, Share, Random, Init, Save, SaveAs };
std::string_view footer_label(FooterAction action) noexcept;

// Where a menu `height` high opens at a pointer, kept inside the editor's bounds.
Rect menu_at(float px, float py, float height, float bounds_w, float bounds_h) noexcept;
inline constexpr float MENU_WIDTH = 150.0f;

// Where the parts of the browser lie, worked out once from its rectangle (logical pixels). Each edge
// is kept as computed from the rectangle, so hits and repaints agree with what is drawn to the bit.
struct BrowserGeometry {
    // A status line of more than two rows takes their room from the bottom of the lists.
    explicit BrowserGeometry(const Rect& rect, std::size_t status_rows = 2) noexcept;

    float band;      // what the status rows past two take from the lists
    float places_w;  // the places column's width
    Rect places;     // the two lists
    Rect presets;
    Rect search;
    Rect close_zone;  // what takes a press to close
    Rect close_box;   // the drawn close mark
    // The row areas the browser repaints and marks rows in (a pixel inside each list's row area).
    Rect place_rows;
    Rect preset_rows;
    float marks_bottom;               // a row's menu mark shows above this
    float place_menu_right;           // the menu marks' zones end 8 px left of these
    float preset_menu_right;          // (also where the marks are drawn from)
    float right;                      // the panel's right edge
    ondrel_core::geom::Point status;  // the status line's top left (also the export menu's fallback anchor)
    float status_h;
    float status_text_x;
    float ghost_right;  // a dragged preset's ghost stays inside these
    float ghost_top;
    float ghost_lowest;  // its top at the lowest
};

// What the editor's current preset is, as the browser last saw it.
struct Seen {
    std::optional<std::string> name;
    std::optional<Place> place;
    std::optional<std::string> notice;
    bool operator==(const Seen&) const = default;
};
Seen seen(const editor::PresetSession& session);
// Whether the editor's current preset is the one at this place under this name.
bool is_current(const editor::PresetSession& session, const Place& place, std::string_view name);

class PresetBrowser final : public editor::EditorPanel {
public:
    // A user preset picked up by a press, and where the pointer was (the press, then the latest).
    struct Drag {
        PresetPath path;
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Target {
        std::size_t row;                    // in the places column
        std::optional<std::string> folder;  // none: the root
        bool operator==(const Target&) const = default;
    };

    // Menus and dialogs stay inside a frame of bounds_w × bounds_h.
    // The session's picture of the store is looked at first.
    PresetBrowser(const Rect& rect, presets::SharedStore store, Factory factory, editor::PresetSession& session,
                  float bounds_w, float bounds_h);

    void rebuild_places();
    // The entries of the place, or those the search text finds, from the picture the columns took.
    void rebuild_presets(const editor::PresetSession& session);
    // The session's picture is being read: the columns show what it held so far.
    bool reading() const noexcept { return reading_; }
    void filter_presets(const editor::PresetSession& session) { rebuild_presets(session); }
    std::vector<std::string> place_labels() const;
    std::vector<std::string> preset_labels() const;

    const Place& place() const noexcept { return place_; }
    const std::string& query() const noexcept { return query_; }
    const Entries& entries() const noexcept { return entries_; }
    const std::vector<PlaceRow>& rows() const noexcept { return rows_; }
    const list::List& places() const noexcept { return places_; }
    const list::List& presets() const noexcept { return presets_; }
    const textfield::TextField& search() const noexcept { return search_; }
    const SharedState& shared() const noexcept { return shared_; }
    const std::optional<Drag>& drag() const noexcept { return drag_; }
    std::optional<std::string> status() const;

    // ---- geometry (logical pixels)
    std::vector<FooterAction> footer_actions() const;
    std::vector<std::string_view> footer_labels() const;
    std::optional<Rect> footer_button(std::size_t index) const;
    Rect export_menu_rect() const;
    Rect places_rect() const noexcept;
    Rect presets_rect() const noexcept;
    Rect search_rect() const noexcept;
    Rect close_zone() const noexcept;
    Rect status_rect() const;
    // The status line's Cancel button, shown while a change runs in steps.
    Rect cancel_rect() const;
    // The status text as drawn at `scale` physical pixels per logical one, each line from
    // `BrowserGeometry::status_text_x` in its rectangle: one line, or as many rows as it takes
    // (up to STATUS_ROWS, the lists giving up their bottom for them), folder names shortened in
    // the middle only where even those are too few.
    struct StatusLine {
        std::string text;
        Rect rect;
    };
    std::vector<StatusLine> status_lines(float scale) const;
    static constexpr std::size_t STATUS_ROWS = 4;
    bool shows_cancel() const noexcept { return working_; }
    // Row rectangles, cut to their column's row area; none when wholly scrolled out.
    std::optional<Rect> place_row(std::size_t index) const noexcept;
    std::optional<Rect> preset_row(std::size_t index) const noexcept;
    std::optional<Rect> ghost_rect(const Drag& drag, float scale) const;
    std::optional<Target> drop_target(const Drag& drag) const;
    std::vector<Rect> drag_rects(const Drag& drag) const;

    // ---- actions (the menus' and footer's entry points)
    Reply load(std::size_t row, editor::PanelContext& context);
    Reply save_as(editor::PresetSession& session);
    Reply footer_command(FooterAction action, editor::PanelContext& context);

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float x, float y) const override;
    std::optional<Rect> opaque() const override;
    bool takes_text() const override { return true; }

private:
    // --- EditorPanel
    Reply on_input(const panel::RawKind& event, double time_ms, editor::PanelContext& context) override;
    panel::PanelRefresh on_update(editor::PanelContext& context) override;
    panel::Reply on_poll(editor::PanelContext& context) override;
    void on_close(editor::PanelContext& context) override;
    // Whether a change runs in steps, so no other is offered; says so in the status line.
    bool busy(editor::PanelContext& context);
    panel::PanelRefresh refresh_lists(editor::PanelContext& context);
    // Follows the editor's current preset and notice into the status line: whether either changed
    // since the columns last looked, and whether the current preset did.
    struct Followed {
        bool changed = false;
        bool moved = false;
    };
    Followed follow_session(const editor::PresetSession& session, bool was_working);
    // Once the picture is read: the place asked for, else the one shown while it is still listed,
    // else the root.
    void settle_place(const editor::PresetSession& session);
    // The entries of the place, or those the search text finds.
    void collect_entries();
    // The presets column's new list `l`, selected and scrolled as the user last saw it where the
    // view is the same, else at the current preset.
    list::List keep_view(list::List l, const std::optional<Entry>& was_selected, const editor::PresetSession& session);
    // The place shown first: the current preset's, else the first factory category, else the root.
    void choose_first_place(const editor::PresetSession& session);
    // Takes the session's picture when it changed since the columns took it; true when it did.
    bool take_picture(const editor::PresetSession& session);
    void lay_places();
    // The rows the status text takes, and its lines in them at `scale`.
    std::size_t status_rows_for() const;
    std::vector<std::string> status_text_lines(std::string_view text, float scale, std::size_t rows) const;
    float status_text_width() const;

    textfield::TextField new_search() const;
    std::optional<std::size_t> place_row_at(float px, float py) const noexcept;
    std::optional<std::size_t> preset_row_at(float px, float py) const noexcept;
    std::optional<PresetPath> user_preset(std::size_t row) const;
    std::optional<std::string> named_folder(std::size_t row) const;
    Reply press(const ondrel_core::input::raw::Press& p, const panel::RawKind& event, editor::PanelContext& context);
    // A press on the footer: Cancel while a change runs in steps, else one of its buttons; none
    // elsewhere.
    std::optional<Reply> footer_press(float px, float py, editor::PanelContext& context);
    // A press on the lists: a row's menu (the right button, or its menu mark), a user preset
    // picked up to be dragged, or the list's own pick.
    Reply row_press(const ondrel_core::input::raw::Press& p, const panel::RawKind& event,
                    editor::PanelContext& context);
    Reply release(const panel::RawKind& event, editor::PanelContext& context);
    Reply moved(const ondrel_core::input::raw::Move& m, const panel::RawKind& event, editor::PanelContext& context);
    Reply key(const ondrel_core::input::raw::Key& k, const panel::RawKind& event, editor::PanelContext& context);
    Reply forward(const panel::RawKind& event, editor::PanelContext& context);
    Reply choose_place(std::size_t row, editor::PanelContext& context);
    Reply drop(const Drag& drag, editor::PanelContext& context);
    Reply new_folder(editor::PanelContext& context);
    Reply new_folder_now(editor::PanelContext& context);
    Reply preset_menu(std::size_t row, float px, float py);
    Reply folder_menu(std::size_t row, float px, float py);
    Reply export_menu();
    Rect confirm_rect() const noexcept;
    enum class Column : std::uint8_t { Places, Presets };
    std::optional<Rect> hover_rect(Column column, std::optional<std::size_t> row) const noexcept;

    Rect rect_;
    BrowserGeometry geometry_;
    Place place_;
    std::string query_;
    Entries entries_;
    std::vector<PlaceRow> rows_;
    SharedState shared_;
    std::vector<std::string> factory_lower_;  // the factory presets' names in lower case, for the search
    Pick place_pick_ = Pick::make();
    Pick preset_pick_ = Pick::make();
    list::List places_;
    list::List presets_;
    textfield::TextField search_;
    tooltip::Lettering lettering_;
    float bounds_w_;
    float bounds_h_;
    presets::SharedPresetIo io_;
    Seen seen_;
    std::optional<std::size_t> hover_place_;
    std::optional<std::size_t> hover_preset_;
    std::optional<std::size_t> hover_footer_;
    bool hover_close_ = false;
    bool working_ = false;        // a change runs in steps: the status line shows Cancel
    bool place_guessed_ = false;  // chosen by the current preset's name before the store was listed
    bool reading_ = false;        // the session's picture is being read
    std::uint64_t picture_version_ = ~std::uint64_t{0};  // none taken yet
    // Clicked while the picture was read: carried out once it is.
    bool new_folder_waiting_ = false;
    bool save_as_waiting_ = false;
    std::size_t status_rows_ = 2;
    // What the columns were last built for: rebuilt for the same place and search (another instance
    // changed the folder, the status line took room), they keep the user's scroll and selection.
    struct Shown {
        Place place;
        std::string query;
        std::optional<std::string> current;  // the editor's current preset
        std::optional<Place> current_place;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
    std::optional<Place> laid_place_;
    std::optional<Drag> pending_;
    std::optional<Drag> drag_;
};

// ---- panels opened from the browser (and, for Save As, by the editor view)
// Whether the browser shows the renamed folder afterwards (it showed the folder before).
enum class AfterRename : std::uint8_t { Stay, ShowRenamed };
textfield::TextField folder_rename(SharedState shared, const Rect& row, std::string folder, AfterRename after);
textfield::TextField preset_rename(SharedState shared, const Rect& row, PresetPath path, Place place);
// Reads the folder (in steps where that takes long), then asks.
panel::Reply folder_delete(SharedState shared, const Rect& confirm, std::string folder, editor::PanelContext& context);
// The question about a folder read as `listed`.
panel::BoxedPanel folder_delete_ask(SharedState shared, const Rect& confirm, presets::ListedFolder listed);
panel::BoxedPanel preset_delete(SharedState shared, const Rect& confirm, PresetPath path, Place place);
// Moves a user preset into `to` (none: the root); the browser shows `to` once it is done.
void move_preset(SharedState shared, editor::PresetSession& session, PresetPath path, Place place,
                 std::optional<std::string> to);
list::List move_menu(SharedState shared, const Rect& anchor, PresetPath path, Place place, float bounds_w,
                     float bounds_h);
// The Save Preset As flow over `over`, inside a frame of frame_w × frame_h; none without a user store.
std::optional<dialog::SaveAs> save_as_dialog(const editor::PresetSession& session, float frame_w, float frame_h,
                                             const Rect& over, std::optional<std::string> folder_hint);

// The browser over `rect`, inside a frame of frame_w × frame_h; none without a user store.
// It shows what a change the editor's closing stopped said.
panel::BoxedPanel browser_for(editor::PresetSession& session, float frame_w, float frame_h, const Rect& rect);

}  // namespace ondrel::browser
