/*
 * Implements the X11 editor window that open_child embeds in a host's window, over an X connection
 * of its own. open_child connects, then has X11Window::create make the child window, intern the
 * drag-and-drop atoms and set up XKB; after that the builder supplies a Handler and the window is
 * mapped. The host drives everything through pump, which drains events into dispatch, fires due
 * timers and draws once if a redraw was asked for. Keys the handler ignores are resent to the
 * host's window, and file drops follow the Xdnd exchange through a uri-list selection. close runs
 * from the destructor and releases XKB state, cursors, the window and the connection.
 */
#include "platform/x11/shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/x11/focus.h"
#include "platform/x11/libs.h"
#include "platform/x11/messages.h"
#include "platform/x11/text.h"

namespace x11_shell {
namespace {

using Clock = std::chrono::steady_clock;

// Every log line goes to stderr behind LOG_PREFIX, with a newline added.
void log_line(const std::string& text) { std::fprintf(stderr, "%s%s\n", messages::LOG_PREFIX, text.c_str()); }

using libs::Freed;

// The flags word written into _XEMBED_INFO after version 0.
constexpr std::uint32_t XEMBED_MAPPED = 1;
// XKB event masks and kinds (as in <xcb/xkb.h>).
constexpr std::uint16_t XKB_NEW_KEYBOARD_EVENTS = 1;
constexpr std::uint16_t XKB_MAP_EVENTS = 2;
constexpr std::uint8_t XKB_NEW_KEYBOARD_NOTIFY = 0;
constexpr std::uint8_t XKB_MAP_NOTIFY = 1;
// The protocol version this window advertises in its XdndAware property.
constexpr std::uint32_t XDND_VERSION = 5;
// Keys handed on to the host that a host passing keys back has not returned yet; more are forgotten.
constexpr int MAX_HANDED_ON = 64;

// Glyphs of the standard cursor font.
constexpr std::uint16_t cursor_glyph(MouseCursor c) {
    switch (c) {
        case MouseCursor::Default: return 68;       // left_ptr
        case MouseCursor::PointingHand: return 60;  // hand2
        case MouseCursor::Grabbing: return 52;      // fleur
        case MouseCursor::NsResize: return 116;     // sb_v_double_arrow
        case MouseCursor::EwResize: return 108;     // sb_h_double_arrow
        case MouseCursor::Text: return 152;         // xterm
    }
    // Reached only for a value outside the enumerators, and falls back to the left pointer glyph.
    return 68;
}

// Reads the core state bits in the order shift, Mod1, Control, Mod4.
Modifiers modifiers_of(std::uint16_t state) {
    return {(state & XCB_MOD_MASK_SHIFT) != 0, (state & XCB_MOD_MASK_1) != 0, (state & XCB_MOD_MASK_CONTROL) != 0,
            (state & XCB_MOD_MASK_4) != 0};
}

// X11 window sides are 16-bit.
bool usable_size(std::uint32_t w, std::uint32_t h) { return w >= 1 && w <= 32767 && h >= 1 && h <= 32767; }

// The screen's scale factor from the Xft.dpi resource, none when it is not set.
std::optional<double> read_scale(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t root) {
    // Reads up to 1 << 16 32-bit units of RESOURCE_MANAGER from the root window. If the property
    // has another type, the value comes back empty and the key search below fails.
    auto cookie = x.xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
    Freed<xcb_get_property_reply_t> reply{x.xcb_get_property_reply(c, cookie, nullptr)};
    if (!reply) return std::nullopt;
    const std::string_view db(static_cast<const char*>(x.xcb_get_property_value(reply.p)),
                              static_cast<std::size_t>(std::max(0, x.xcb_get_property_value_length(reply.p))));
    constexpr std::string_view KEY = "Xft.dpi:";
    const auto at = db.find(KEY);
    // The key counts only at the start of the text or of a line, so "foo.Xft.dpi:" is rejected.
    // Only the first occurrence is examined.
    if (at == std::string_view::npos || (at > 0 && db[at - 1] != '\n')) return std::nullopt;
    auto rest = db.substr(at + KEY.size());
    // The value runs to the end of its line. Leading blanks are stripped because from_chars
    // accepts none.
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    double dpi = 0;
    const auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), dpi);
    (void)p;
    // A value outside 48 to 960, or one that is not a number (NaN fails the negated test), gives
    // no scale. Otherwise 96 dpi means scale 1, so "Xft.dpi: 144" gives 1.5.
    if (ec != std::errc() || !(dpi >= 48.0 && dpi <= 960.0)) return std::nullopt;
    return dpi / 96.0;
}

// The locale whose compose rules typed text follows, chosen as the C library would.
const char* compose_locale() {
    // Takes the first non-empty of LC_ALL, LC_CTYPE and LANG, the precedence the C library uses
    // for character handling, and "C" when all are unset or empty.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return "C";
}

// Latin letter keysyms share their ASCII codes, so these ranges test the keysym directly.
bool latin_letter(xkb_keysym_t sym) { return (sym >= 'a' && sym <= 'z') || (sym >= 'A' && sym <= 'Z'); }

// The letter a US keyboard has at a key, by the key's XKB name ("AC01" is the first letter key of the
// middle row), or 0 for keys without one. The names are those of the keymap's keycodes, so this
// holds whichever keycode set the server uses.
xkb_keysym_t us_letter_at(const char* key_name) {
    if (key_name == nullptr) return 0;
    const std::string_view name(key_name);
    // Only names made of A, a row letter and two digits qualify; "AD01" is row D, column 1, which
    // gives 'q'.
    if (name.size() != 4 || name[0] != 'A' || name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9')
        return 0;
    std::string_view row;
    switch (name[1]) {
        case 'D': row = "qwertyuiop"; break;
        case 'C': row = "asdfghjkl"; break;
        case 'B': row = "zxcvbnm"; break;
        default: return 0;
    }
    // Columns count from 1, so "AC09" gives 'l', and "AC10" lies beyond the row and gives 0.
    const auto column = static_cast<std::size_t>((name[2] - '0') * 10 + (name[3] - '0'));
    return column >= 1 && column <= row.size() ? xkb_keysym_t(row[column - 1]) : 0;
}

// One editor window together with the connection it owns. Its Window side is what the host calls
// (show, hide, pump, fd), and its Context side is what the handler calls back (redraw, cursor,
// timers, keyboard). Every X request goes through the table x_ on c_. Once the connection fails or
// the window is destroyed, gone_ makes most calls return early.
class X11Window final : public Window, public Context {
public:
    // Takes over c, which close disconnects.
    X11Window(const libs::Xcb& x, xcb_connection_t* c) : x_(x), c_(c) {}
    // A second close finds c_ null and stops after resetting members that are already null.
    ~X11Window() override { close(); }

    std::optional<std::string> create(std::uint64_t parent, const Settings& settings);
    void set_handler(std::unique_ptr<Handler> h) { handler_ = std::move(h); }
    void close();

    // ---- Window
    Error show() override { return map(true); }
    Error hide() override { return map(false); }
    Error resize(std::uint32_t w, std::uint32_t h) override;
    void set_scale(double scale) override { scale_ = scale; }
    void pump() override;
    // The connection's descriptor, for the host to wait on before calling pump; -1 once closed.
    int fd() const override { return c_ != nullptr ? x_.xcb_get_file_descriptor(c_) : -1; }
    bool alive() const override { return !gone_; }
    std::pair<std::uint32_t, std::uint32_t> parent_size() const override { return parent_size_; }
    // Asks the server on every call, and gives false once the window is gone or the connection has
    // failed.
    bool pointer_pressed() override { return check_alive() && focus::pointer_pressed(x_, c_, root_); }

    // ---- Context
    void request_redraw() override { redraw_ = true; }
    // Sizes in logical units, which resize_logical multiplies by scale_.
    Error resize(double w, double h) override { return resize_logical(w, h); }
    Error set_cursor(MouseCursor cursor) override;
    WindowInfo size() const override { return {width_, height_, scale_}; }
    std::optional<double> scale_factor() const override { return scale_; }
    Error add_timer(std::uint32_t id, std::uint32_t period_ms) override;
    Handles handles() const override { return {c_, window_}; }
    void want_keyboard(bool on) override;
    // Acts only while want_keyboard(true) holds the keyboard; focus::take_from_host decides
    // whether the current focus may be taken.
    void take_keyboard_back(bool any_top_level) override {
        if (keyboard_ && check_alive()) (void)focus::take_from_host(x_, c_, window_, parent_, any_top_level);
    }
    // Counts down the keys resent to the host: true means one was outstanding and is now accounted
    // for.
    bool handed_on_key() override {
        if (handed_on_ == 0) return false;
        --handed_on_;
        return true;
    }

private:
    Error resize_logical(double w, double h);
    xcb_atom_t atom(const char* name);
    Error map(bool on);
    bool check_alive();
    void dispatch(xcb_generic_event_t* e);
    void exposed();
    void configured(const xcb_configure_notify_event_t& c);
    void destroyed(const xcb_destroy_notify_event_t& d);
    void pointer_moved(const xcb_motion_notify_event_t& m);
    void button(const xcb_button_press_event_t& b, bool press);
    void wheel(xcb_button_t b, Modifiers mods);
    void pointer_entered(const xcb_enter_notify_event_t& n);
    void pointer_left(const xcb_leave_notify_event_t& n);
    void focus_changed(const xcb_focus_in_event_t& f, bool in);
    void send(const Event& e) {
        if (handler_) (void)handler_->event(e);
    }
    void key(const xcb_key_press_event_t* e, bool down);
    void client_message(const xcb_client_message_event_t* e);
    void selection(const xcb_selection_notify_event_t* e);
    void dnd_status(bool accept);
    void dnd_finished(bool accepted);
    // A client message from this window to the drag's source: data32[0] is our window, the rest
    // is `data`.
    void send_to_dnd_source(xcb_atom_t type, std::array<std::uint32_t, 4> data);
    std::pair<double, double> from_root(std::uint32_t packed);
    void setup_keyboard();
    void load_keymap();
    void keyboard_changed(const xcb_generic_event_t* e);
    xkb_keysym_t shortcut_sym(xcb_keycode_t code, xkb_keysym_t sym) const;
    std::string shortcut_text(xcb_keycode_t code, xkb_keysym_t sym) const;
    std::string typed_text(xcb_keycode_t code, xkb_keysym_t sym);
    std::string plain_text(xcb_keycode_t code) const;

    // Points into the process-long library table, so the reference outlives the window.
    const libs::Xcb& x_;
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_window_t parent_ = 0;
    // The host window's size, first read from its geometry in create and then updated from its
    // ConfigureNotify events.
    std::pair<std::uint32_t, std::uint32_t> parent_size_;
    xcb_window_t root_ = 0;
    std::unique_ptr<Handler> handler_;
    std::uint32_t width_ = 0, height_ = 0;
    double scale_ = 1.0;
    bool redraw_ = false;
    bool gone_ = false;
    bool mapped_ = true;
    // A repeating timer: due is when pump next fires it, and firing moves due to the pump time
    // plus period.
    struct Timer {
        std::uint32_t id;
        Clock::duration period;
        Clock::time_point due;
    };
    std::vector<Timer> timers_;
    xcb_font_t cursor_font_ = 0;
    // One cursor per MouseCursor enumerator, indexed by the enum's value and made on first use; 0
    // means not created yet.
    std::array<xcb_cursor_t, 6> cursors_{};
    MouseCursor cursor_ = MouseCursor::Default;
    // atoms
    xcb_atom_t xdnd_aware_ = 0, xdnd_enter_ = 0, xdnd_position_ = 0, xdnd_status_ = 0, xdnd_leave_ = 0, xdnd_drop_ = 0,
               xdnd_finished_ = 0, xdnd_selection_ = 0, xdnd_copy_ = 0, uri_list_ = 0, drop_property_ = 0;
    // the drag in progress
    xcb_window_t dnd_source_ = 0;
    // Tells the first Xdnd position (DragEntered) apart from later ones (DragMoved).
    bool dnd_positioned_ = false;
    // The handler's answer to the latest position, which decides whether a drop is read.
    bool dnd_accepted_ = false;
    // The latest drag position in window coordinates, reported with the dropped files.
    double dnd_x_ = 0, dnd_y_ = 0;
    // keyboard
    const libs::Xkb* k_ = nullptr;
    xkb_context* kctx_ = nullptr;
    xkb_keymap* kmap_ = nullptr;
    xkb_state* kstate_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    // -1 until the core keyboard's device id is known; a negative id stops keyboard setup.
    std::int32_t kdevice_ = -1;
    std::uint8_t xkb_event_ = 0;  // the first event code of the XKB extension, 0 while not listening
    bool keyboard_ = false;       // the window asked for the keyboard focus
    int handed_on_ = 0;           // keys sent on to the host's window that a host may pass back
    // Where the focus was when want_keyboard(true) took it, or none when it was already ours or
    // could not be read.
    xcb_window_t focus_before_ = 0;
};

// Interns the name with a round trip, creating the atom if needed; none if no reply comes.
xcb_atom_t X11Window::atom(const char* name) {
    auto cookie = x_.xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Freed<xcb_intern_atom_reply_t> reply{x_.xcb_intern_atom_reply(c_, cookie, nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::string> X11Window::create(std::uint64_t parent, const Settings& settings) {
    // X resource ids leave their top three bits zero, so larger values are refused before the
    // 32-bit cast would cut them.
    if (parent == 0 || parent > 0x1fffffffu) return fmt::format(messages::NO_PARENT, parent);
    parent_ = static_cast<xcb_window_t>(parent);
    {
        // The host may resize its window without telling the plug-in: this connection hears of it
        // (the selection is its own and changes nothing of the host's). Selected before the size is
        // read, so no change falls between.
        const std::uint32_t parent_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        x_.xcb_change_window_attributes(c_, parent_, XCB_CW_EVENT_MASK, &parent_events);
        auto cookie = x_.xcb_get_geometry(c_, parent_);
        Freed<xcb_get_geometry_reply_t> geo{x_.xcb_get_geometry_reply(c_, cookie, nullptr)};
        // An unreadable geometry means the id names no window.
        if (!geo) return fmt::format(messages::NO_PARENT, parent);
        root_ = geo->root;
        parent_size_ = {geo->width, geo->height};
    }
    // Checked after the parent, so a bad parent is reported first; a NaN scale also fails the > 0
    // test.
    if (!usable_size(settings.width, settings.height) || !(settings.scale > 0.0))
        return std::string(messages::BAD_SIZE);
    scale_ = settings.scale;
    width_ = settings.width;
    height_ = settings.height;

    window_ = x_.xcb_generate_id(c_);
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    // The values follow the mask's bit order: the background pixel, then the event mask.
    const std::uint32_t values[] = {0x202024u, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                                   XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                                                   XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE};
    // A checked request with a blocking check, so a bad parent or other X error is returned here
    // instead of arriving later as an event.
    auto cookie = x_.xcb_create_window_checked(c_, XCB_COPY_FROM_PARENT, window_, parent_, 0, 0,
                                               static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_),
                                               0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    if (xcb_generic_error_t* err = x_.xcb_request_check(c_, cookie)) {
        const int code = err->error_code;
        std::free(err);
        // Reset so that close does not destroy an id whose creation failed.
        window_ = 0;
        return fmt::format(messages::CREATE_FAILED, code);
    }
    x_.xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                           static_cast<std::uint32_t>(settings.title.size()), settings.title.data());
    // _XEMBED_INFO holds version 0 and the mapped flag, as two 32-bit items of the property's own
    // type.
    const std::uint32_t xembed[] = {0, XEMBED_MAPPED};
    const xcb_atom_t xembed_info = atom("_XEMBED_INFO");
    x_.xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, xembed_info, xembed_info, 32, 2, xembed);

    xdnd_aware_ = atom("XdndAware");
    xdnd_enter_ = atom("XdndEnter");
    xdnd_position_ = atom("XdndPosition");
    xdnd_status_ = atom("XdndStatus");
    xdnd_leave_ = atom("XdndLeave");
    xdnd_drop_ = atom("XdndDrop");
    xdnd_finished_ = atom("XdndFinished");
    xdnd_selection_ = atom("XdndSelection");
    xdnd_copy_ = atom("XdndActionCopy");
    uri_list_ = atom("text/uri-list");
    // Our own property on window_, into which the drop's uri-list is converted.
    drop_property_ = atom("QEL7D_DROP");
    const std::uint32_t version = XDND_VERSION;
    // Advertising XdndAware makes drag sources send their Xdnd messages to this window.
    x_.xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, xdnd_aware_, XCB_ATOM_ATOM, 32, 1, &version);

    cursor_font_ = x_.xcb_generate_id(c_);
    // Opens the server's cursor font by its 6-character name; set_cursor makes glyph cursors from
    // it.
    x_.xcb_open_font(c_, cursor_font_, 6, "cursor");
    // Keyboard setup comes last and cannot fail create; without it keys still arrive, only without
    // names or text.
    setup_keyboard();
    return std::nullopt;
}

// Stops at the first failing step. No libraries or no XKB extension leaves k_ null; no context or
// device leaves kstate_ null. In either case key sends only down and modifiers.
void X11Window::setup_keyboard() {
    k_ = libs::xkb();
    if (k_ == nullptr) return;
    std::uint8_t base_event = 0;
    // Also reports the extension's first event code in base_event, which dispatch matches later.
    if (!k_->xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base_event,
                                         nullptr)) {
        k_ = nullptr;
        return;
    }
    kdevice_ = k_->xkb_x11_get_core_keyboard_device_id(c_);
    kctx_ = k_->xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (kctx_ == nullptr || kdevice_ < 0) return;
    load_keymap();
    // A new layout (setxkbmap, the desktop's layout switch) arrives as a new keyboard or a changed
    // map; every detail of both is asked for, so no detail list goes with the request.
    constexpr std::uint16_t EVENTS = XKB_NEW_KEYBOARD_EVENTS | XKB_MAP_EVENTS;
    constexpr std::uint16_t ALL_MAP_PARTS = 0xff;
    const std::uint32_t no_details[4] = {};
    // affect and select name the same two kinds and clear none, so both kinds are switched on for
    // the core keyboard.
    k_->xcb_xkb_select_events(c_, static_cast<std::uint16_t>(kdevice_), EVENTS, 0, EVENTS, ALL_MAP_PARTS, ALL_MAP_PARTS,
                              no_details);
    // Set only here; while it is 0, dispatch treats no event as an XKB one.
    xkb_event_ = base_event;
    // Without a compose table compose_ stays null and keys type plain text. The state holds its
    // own reference to the table, so the local one is dropped at once.
    if (auto* table = k_->xkb_compose_table_new_from_locale(kctx_, compose_locale(), XKB_COMPOSE_COMPILE_NO_FLAGS)) {
        compose_ = k_->xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        k_->xkb_compose_table_unref(table);
    }
}

void X11Window::load_keymap() {
    // Builds the new map and state before releasing the old ones, so a failed reload keeps the
    // previous keymap working.
    xkb_keymap* map = k_->xkb_x11_keymap_new_from_device(kctx_, c_, kdevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = map != nullptr ? k_->xkb_x11_state_new_from_device(map, c_, kdevice_) : nullptr;
    if (state == nullptr) {  // keep the keymap there is
        if (map != nullptr) k_->xkb_keymap_unref(map);
        return;
    }
    if (kstate_ != nullptr) k_->xkb_state_unref(kstate_);
    if (kmap_ != nullptr) k_->xkb_keymap_unref(kmap_);
    kmap_ = map;
    kstate_ = state;
}

void X11Window::keyboard_changed(const xcb_generic_event_t* e) {
    // Every XKB event has the same code; its kind is the second byte, its device the ninth.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(e);
    if (bytes[8] != kdevice_) return;
    // A new keyboard and a map change both rebuild the keymap; every other XKB kind is ignored.
    if (bytes[1] == XKB_NEW_KEYBOARD_NOTIFY || bytes[1] == XKB_MAP_NOTIFY) load_keymap();
}

void X11Window::want_keyboard(bool on) {
    // Repeating the current value changes nothing. handed_on_ resets because keys counted under
    // the old focus no longer apply.
    if (on == keyboard_ || !check_alive()) return;
    keyboard_ = on;
    handed_on_ = 0;
    // A round trip to read the current focus before changing it.
    Freed<xcb_get_input_focus_reply_t> now{x_.xcb_get_input_focus_reply(c_, x_.xcb_get_input_focus(c_), nullptr)};
    if (on) {
        // Remembers the focus only when it was elsewhere, so giving it back never targets our own
        // window.
        focus_before_ = now && now->focus != window_ ? now->focus : xcb_window_t{XCB_NONE};
        x_.xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
    } else if (now && now->focus == window_) {
        // Back to where it was (the host's window, or pointer-root focus), unless the host has
        // moved it meanwhile.
        const xcb_window_t to = focus_before_ != XCB_NONE ? focus_before_ : parent_;
        // With no remembered window, the focus goes to parent_.
        x_.xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME);
    }
    // Flushed so the focus change reaches the server without waiting for the next pump.
    x_.xcb_flush(c_);
}

void X11Window::close() {
    // The handler goes first: it may still present into the window while it lets go.
    handler_.reset();
    // XKB objects are released even when the connection is broken, since they live on the client
    // side.
    if (k_ != nullptr) {
        if (compose_ != nullptr) k_->xkb_compose_state_unref(compose_);
        compose_ = nullptr;
        if (kstate_ != nullptr) k_->xkb_state_unref(kstate_);
        if (kmap_ != nullptr) k_->xkb_keymap_unref(kmap_);
        if (kctx_ != nullptr) k_->xkb_context_unref(kctx_);
        kstate_ = nullptr;
        kmap_ = nullptr;
        kctx_ = nullptr;
    }
    if (c_ == nullptr) return;
    // Server requests are skipped on a broken connection, but disconnect still runs to free the
    // connection.
    if (x_.xcb_connection_has_error(c_) == 0) {
        if (!gone_) want_keyboard(false);  // a text field open at the end gives the focus back too
        for (auto& cur : cursors_)
            if (cur != 0) x_.xcb_free_cursor(c_, cur);
        if (cursor_font_ != 0) x_.xcb_close_font(c_, cursor_font_);
        // A window that is already gone, for example one destroyed together with the host's, is
        // not destroyed again.
        if (window_ != 0 && !gone_) x_.xcb_destroy_window(c_, window_);
        x_.xcb_flush(c_);
    }
    x_.xcb_disconnect(c_);
    c_ = nullptr;
    // gone_ stays true after close, so alive() reports false and check_alive refuses every later
    // call.
    gone_ = true;
}

// The only place the lost connection is logged. After the first failure gone_ returns early, so
// the message appears once.
bool X11Window::check_alive() {
    if (gone_) return false;
    if (x_.xcb_connection_has_error(c_) != 0) {
        gone_ = true;
        log_line(messages::CONNECTION_LOST);
        return false;
    }
    return true;
}

Error X11Window::map(bool on) {
    if (!check_alive()) return std::string(messages::WINDOW_GONE);
    if (on) {
        x_.xcb_map_window(c_, window_);
    } else {
        x_.xcb_unmap_window(c_, window_);
    }
    mapped_ = on;
    x_.xcb_flush(c_);
    return std::nullopt;
}

Error X11Window::resize_logical(double w, double h) {
    // The logical size times the scale, rounded: 400 x 300 at 1.5 becomes 600 x 450. Results
    // outside 1 to 32767, or NaN, are refused before the cast.
    const double pw = std::round(w * scale_);
    const double ph = std::round(h * scale_);
    if (!(pw >= 1.0 && pw <= 32767.0 && ph >= 1.0 && ph <= 32767.0)) return std::string(messages::BAD_SIZE);
    return resize(static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
}

Error X11Window::resize(std::uint32_t w, std::uint32_t h) {
    if (!check_alive()) return std::string(messages::WINDOW_GONE);
    if (!usable_size(w, h)) return std::string(messages::BAD_SIZE);
    const std::uint32_t values[] = {w, h};
    // Only the request is sent here; width_ and height_ change when configured receives the
    // ConfigureNotify.
    x_.xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    x_.xcb_flush(c_);
    return std::nullopt;
}

Error X11Window::set_cursor(MouseCursor cursor) {
    if (!check_alive()) return std::string(messages::WINDOW_GONE);
    // The enum value indexes the six slots directly.
    auto& slot = cursors_[static_cast<std::size_t>(cursor)];
    if (slot == 0) {
        slot = x_.xcb_generate_id(c_);
        const std::uint16_t g = cursor_glyph(cursor);
        // Glyph g is the image and g + 1 its mask, both from the cursor font, drawn black on
        // white.
        x_.xcb_create_glyph_cursor(c_, slot, cursor_font_, cursor_font_, g, static_cast<std::uint16_t>(g + 1), 0, 0, 0,
                                   0xffff, 0xffff, 0xffff);
    }
    // Cursors are per window, so the choice holds whenever the pointer is over window_.
    x_.xcb_change_window_attributes(c_, window_, XCB_CW_CURSOR, &slot);
    cursor_ = cursor;
    x_.xcb_flush(c_);
    return std::nullopt;
}

Error X11Window::add_timer(std::uint32_t id, std::uint32_t period_ms) {
    // Periods under 1 ms become 1 ms. An id that already exists gets only a new period and keeps
    // its next due time.
    const auto period = std::chrono::milliseconds(std::max<std::uint32_t>(period_ms, 1));
    for (auto& t : timers_)
        if (t.id == id) {
            t.period = period;
            return std::nullopt;
        }
    // The first firing comes one period from now.
    timers_.push_back({id, period, Clock::now() + period});
    return std::nullopt;
}

void X11Window::pump() {
    if (!check_alive()) return;
    // Drains every queued event without blocking. Each event is freed even after gone_ stops
    // dispatching, since xcb allocated it with malloc.
    while (xcb_generic_event_t* e = x_.xcb_poll_for_event(c_)) {
        if (!gone_) dispatch(e);
        std::free(e);
    }
    // Checked again because an event may have marked the window gone.
    if (!check_alive()) return;
    const auto now = Clock::now();
    // Indexed so the vector is read afresh on each turn: a timer that handler_->timer adds is due
    // a full period later, so it does not fire in this pass.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        auto& t = timers_[i];
        if (now < t.due) continue;
        // A late pump fires once and starts the period again, so missed ticks never pile up.
        t.due = now + t.period;
        if (handler_) handler_->timer(t.id);
    }
    // At most one draw per pump, however many exposures or resizes asked for one. redraw_ is
    // cleared before draw, so a request made while drawing carries over to the next pump.
    if (redraw_ && handler_ && !gone_) {
        redraw_ = false;
        if (auto err = handler_->draw()) log_line(*err);
    }
    // Sends whatever the handler and the dispatch queued during this pump.
    if (!gone_) x_.xcb_flush(c_);
}

// Reinterprets the generic event as the type its code named; valid only once dispatch has matched
// that code.
template <class E>
const E& as(const xcb_generic_event_t* e) {
    return *reinterpret_cast<const E*>(e);
}

// The X buttons 4 to 7 are the wheel's steps: up, down, left, right.
constexpr bool wheel_button(xcb_button_t b) { return b >= 4 && b <= 7; }

// Buttons 4 to 7 never reach here, because button sends them to wheel first.
MouseButton mouse_button(xcb_button_t b) {
    switch (b) {
        case 1: return MouseButton::Left;
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        case 8: return MouseButton::Back;
        case 9: return MouseButton::Forward;
        default: return MouseButton::Other;
    }
}

void X11Window::dispatch(xcb_generic_event_t* e) {
    // The top bit marks events sent with SendEvent; masking it treats synthetic and real events
    // the same.
    const std::uint8_t type = e->response_type & 0x7f;
    // XKB events share one code that the server assigns at run time, so they are matched before
    // the switch.
    if (xkb_event_ != 0 && type == xkb_event_) return keyboard_changed(e);
    switch (type) {
        case XCB_EXPOSE: return exposed();
        case XCB_CONFIGURE_NOTIFY: return configured(as<xcb_configure_notify_event_t>(e));
        case XCB_DESTROY_NOTIFY: return destroyed(as<xcb_destroy_notify_event_t>(e));
        case XCB_MOTION_NOTIFY: return pointer_moved(as<xcb_motion_notify_event_t>(e));
        case XCB_BUTTON_PRESS: return button(as<xcb_button_press_event_t>(e), true);
        case XCB_BUTTON_RELEASE: return button(as<xcb_button_release_event_t>(e), false);
        case XCB_ENTER_NOTIFY: return pointer_entered(as<xcb_enter_notify_event_t>(e));
        case XCB_LEAVE_NOTIFY: return pointer_left(as<xcb_leave_notify_event_t>(e));
        case XCB_FOCUS_IN: return focus_changed(as<xcb_focus_in_event_t>(e), true);
        case XCB_FOCUS_OUT: return focus_changed(as<xcb_focus_out_event_t>(e), false);
        case XCB_KEY_PRESS: return key(&as<xcb_key_press_event_t>(e), true);
        case XCB_KEY_RELEASE: return key(&as<xcb_key_release_event_t>(e), false);
        case XCB_CLIENT_MESSAGE: return client_message(&as<xcb_client_message_event_t>(e));
        case XCB_SELECTION_NOTIFY: return selection(&as<xcb_selection_notify_event_t>(e));
        // 0 is an error of an earlier request; requests on a window that went away end there.
        default: return;
    }
}

void X11Window::exposed() {
    // The handler hears of the damage at once, while the redraw waits for the end of pump.
    if (handler_) handler_->damage();
    redraw_ = true;
}

void X11Window::configured(const xcb_configure_notify_event_t& c) {
    // Only a notice about the parent itself, arriving through the parent's own selection, updates
    // parent_size_.
    if (c.window == parent_ && c.event == parent_) parent_size_ = {c.width, c.height};
    // Moves without a size change end here, so handlers hear only of new sizes.
    if (c.window != window_ || (c.width == width_ && c.height == height_)) return;
    width_ = c.width;
    height_ = c.height;
    if (handler_) {
        const WindowInfo info = size();
        // The handler's resize runs first and then Resized carries the same info; a resize error
        // is logged and does not hold back the event.
        if (auto err = handler_->resize(info)) log_line(*err);
        send(ev::Resized{info});
    }
    redraw_ = true;
}

void X11Window::destroyed(const xcb_destroy_notify_event_t& d) {
    if (d.window != window_) return;
    // The host destroyed its window and ours with it.
    send(ev::Closing{});
    // Set after the event, so the handler sees Closing while the window still counts as alive;
    // afterwards pump stops dispatching and close skips destroying it.
    gone_ = true;
}

void X11Window::pointer_moved(const xcb_motion_notify_event_t& m) {
    send(ev::PointerMoved{double(m.event_x), double(m.event_y), modifiers_of(m.state)});
}

void X11Window::button(const xcb_button_press_event_t& b, bool press) {
    const auto mods = modifiers_of(b.state);
    // Each wheel step arrives as a press and release pair; only the press scrolls, so every step
    // counts once.
    if (wheel_button(b.detail)) {
        if (press) wheel(b.detail, mods);
    } else if (press) {
        // Passes both the mapped button and the raw X number, so buttons numbered above 9 stay
        // distinct under Other.
        send(ev::ButtonPressed{mouse_button(b.detail), b.detail, mods});
    } else {
        send(ev::ButtonReleased{mouse_button(b.detail), b.detail, mods});
    }
}

// One wheel button press is one line.
void X11Window::wheel(xcb_button_t b, Modifiers mods) {
    // Button 4 gives dy +1 and 5 gives -1; 7 gives dx +1 and 6 gives -1.
    const double dy = b == 4 ? 1.0 : b == 5 ? -1.0 : 0.0;
    const double dx = b == 7 ? 1.0 : b == 6 ? -1.0 : 0.0;
    send(ev::WheelScrolled{dx, dy, true, mods});
}

void X11Window::pointer_entered(const xcb_enter_notify_event_t& n) {
    // Entering also reports the position, so the handler has coordinates before the first motion
    // event.
    send(ev::PointerEntered{});
    send(ev::PointerMoved{double(n.event_x), double(n.event_y), modifiers_of(n.state)});
}

void X11Window::pointer_left(const xcb_leave_notify_event_t& n) {
    // Leaves caused by grabs and ungrabs (modes other than normal) are not reported.
    if (n.mode == XCB_NOTIFY_MODE_NORMAL) send(ev::PointerLeft{});
}

// Focus moving to or from the window under the pointer is not the window's own.
void X11Window::focus_changed(const xcb_focus_in_event_t& f, bool in) {
    if (f.detail == XCB_NOTIFY_DETAIL_POINTER) return;
    if (in) {
        send(ev::FocusGained{});
    } else {
        handed_on_ = 0;  // keys now go to the host first
        send(ev::FocusLost{});
    }
}

void X11Window::key(const xcb_key_press_event_t* e, bool down) {
    ev::Key k;
    k.down = down;
    k.modifiers = modifiers_of(e->state);
    // Without a keymap the event carries only down and modifiers, but it still reaches the handler
    // and may go on to the host. The core state's low byte holds the modifier bits, and bits 13
    // and 14 hold the layout group.
    if (kstate_ != nullptr) {
        // The event's own modifier state decides what the key types; no keyboard state is tracked.
        k_->xkb_state_update_mask(kstate_, e->state & 0xff, 0, 0, 0, 0, (e->state >> 13) & 3);
        const xkb_keysym_t sym = k_->xkb_state_key_get_one_sym(kstate_, e->detail);
        k.name = std::string(text::key_name(sym));
        std::string text;
        // Releases report plain text. Control presses report the shortcut letter and drop any
        // compose sequence; other presses go through compose.
        if (!down) {
            text = plain_text(e->detail);
        } else if (k.modifiers.control) {
            if (compose_ != nullptr) k_->xkb_compose_state_reset(compose_);
            text = shortcut_text(e->detail, sym);
        } else {
            text = typed_text(e->detail, sym);  // named keys too: they break a sequence off
        }
        // Keys that text::key_name names carry no text.
        if (k.name.empty()) k.text = std::move(text);
    }
    // Without a handler every key counts as ignored and goes to the host.
    const EventStatus status = handler_ ? handler_->event(Event{k}) : EventStatus::Ignored;
    // An ignored key also drops any half-typed compose sequence.
    if (status == EventStatus::Ignored && compose_ != nullptr && !gone_) k_->xkb_compose_state_reset(compose_);
    if (status == EventStatus::Ignored && !gone_) {
        // Keys the editor does not want go on to the host's window.
        xcb_key_press_event_t copy = *e;
        // The copy keeps every field of the original but names the host's window as the event
        // window, and goes to parent_ for its key listeners.
        copy.event = parent_;
        x_.xcb_send_event(c_, 0, parent_, down ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                          reinterpret_cast<const char*>(&copy));
        // The count stops at MAX_HANDED_ON.
        handed_on_ = std::min(handed_on_ + 1, MAX_HANDED_ON);
    }
}

// Shortcuts are matched by the key's symbol, not by what Control makes of it (Ctrl+A types 0x01);
// a key without a Latin letter in the active layout takes the first layout's that has one there,
// and when none has, the letter a US keyboard has at that place, so Ctrl+A selects all on a
// Cyrillic layout as well, with or without a Latin layout beside it.
xkb_keysym_t X11Window::shortcut_sym(xcb_keycode_t code, xkb_keysym_t sym) const {
    // For example, the A key on a Cyrillic layout gives a Cyrillic symbol. The loop below finds
    // 'a' in a Latin layout, and with none, us_letter_at("AC01") still gives 'a'.
    if (latin_letter(sym)) return sym;
    const xkb_layout_index_t layouts = k_->xkb_keymap_num_layouts_for_key(kmap_, code);
    for (xkb_layout_index_t l = 0; l < layouts; ++l) {
        const xkb_keysym_t* syms = nullptr;
        // Only level 0 of each layout counts, and only when it holds exactly one symbol.
        if (k_->xkb_keymap_key_get_syms_by_level(kmap_, code, l, 0, &syms) == 1 && latin_letter(syms[0]))
            return syms[0];
    }
    const xkb_keysym_t placed = us_letter_at(k_->xkb_keymap_key_get_name(kmap_, code));
    return placed != 0 ? placed : sym;
}

std::string X11Window::shortcut_text(xcb_keycode_t code, xkb_keysym_t sym) const {
    sym = shortcut_sym(code, sym);
    char buf[8];
    // A letter encodes as one byte plus the NUL, so n is 2 for 'a'; an n of 1 or less yields no
    // text.
    const int n = k_->xkb_keysym_to_utf8(sym, buf, sizeof buf);  // with its terminating NUL
    return n > 1 ? text::printable(std::string_view(buf, static_cast<std::size_t>(n - 1))) : std::string();
}

// What a key press types through the desktop's compose rules: nothing while a sequence (a dead
// key) is under way or was broken off, the composed text when it completes.
std::string X11Window::typed_text(xcb_keycode_t code, xkb_keysym_t sym) {
    // Only an accepted feed moves the compose state; a symbol it does not take types its plain
    // text.
    if (compose_ != nullptr && k_->xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (k_->xkb_compose_state_get_status(compose_)) {
            case XKB_COMPOSE_COMPOSING: return {};
            case XKB_COMPOSE_CANCELLED: k_->xkb_compose_state_reset(compose_); return {};
            case XKB_COMPOSE_COMPOSED: {
                char buf[64];
                const int n = k_->xkb_compose_state_get_utf8(compose_, buf, sizeof buf);
                k_->xkb_compose_state_reset(compose_);
                // n counts bytes without the NUL, so 64 or more means the text was cut and it is
                // dropped.
                if (n > 0 && n < static_cast<int>(sizeof buf))
                    return text::printable(std::string_view(buf, static_cast<std::size_t>(n)));
                return {};
            }
            // The symbol starts no sequence, so the key types its own text.
            case XKB_COMPOSE_NOTHING: break;
        }
    }
    return plain_text(code);
}

std::string X11Window::plain_text(xcb_keycode_t code) const {
    char buf[64];
    // Uses the modifier mask that key set just before; the same size rule applies as for composed
    // text.
    const int n = k_->xkb_state_key_get_utf8(kstate_, code, buf, sizeof buf);
    if (n > 0 && n < static_cast<int>(sizeof buf))
        return text::printable(std::string_view(buf, static_cast<std::size_t>(n)));
    return {};
}

std::pair<double, double> X11Window::from_root(std::uint32_t packed) {
    // Xdnd packs root x into the high 16 bits and y into the low 16, both signed: 0x00640032 is
    // (100, 50).
    const auto rx = static_cast<std::int16_t>(packed >> 16);
    const auto ry = static_cast<std::int16_t>(packed & 0xffff);
    auto cookie = x_.xcb_translate_coordinates(c_, root_, window_, rx, ry);
    Freed<xcb_translate_coordinates_reply_t> r{x_.xcb_translate_coordinates_reply(c_, cookie, nullptr)};
    // (-1, -1) when the translation gets no reply.
    if (!r) return {-1.0, -1.0};
    return {double(r->dst_x), double(r->dst_y)};
}

void X11Window::send_to_dnd_source(xcb_atom_t type, std::array<std::uint32_t, 4> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = dnd_source_;
    m.type = type;
    // Sent to the source window with an empty event mask, which delivers it to the client that
    // made that window.
    m.data.data32[0] = window_;
    std::copy(data.begin(), data.end(), m.data.data32 + 1);
    x_.xcb_send_event(c_, 0, dnd_source_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

void X11Window::dnd_status(bool accept) {
    const xcb_atom_t action = accept ? xdnd_copy_ : xcb_atom_t{XCB_ATOM_NONE};
    // XdndStatus: the first word is 1 to accept, the two zero words give no rectangle, and the
    // last word is the action.
    send_to_dnd_source(xdnd_status_, {accept ? 1u : 0u, 0u, 0u, action});
}

void X11Window::dnd_finished(bool accepted) {
    const xcb_atom_t action = accepted ? xdnd_copy_ : xcb_atom_t{XCB_ATOM_NONE};
    // The drag state is cleared even when there is no source to tell, so every path ends with no
    // drag.
    if (dnd_source_ != 0) send_to_dnd_source(xdnd_finished_, {accepted ? 1u : 0u, action, 0u, 0u});
    dnd_source_ = 0;
    dnd_positioned_ = false;
    dnd_accepted_ = false;
}

void X11Window::client_message(const xcb_client_message_event_t* e) {
    // Takes only 32-bit messages addressed to our window; for every Xdnd kind handled here, d[0]
    // is the source window.
    if (e->format != 32 || e->window != window_) return;
    const auto* d = e->data.data32;
    if (e->type == xdnd_enter_) {
        // A new enter replaces any earlier drag without finishing it.
        dnd_source_ = d[0];
        dnd_positioned_ = false;
        dnd_accepted_ = false;
    } else if (e->type == xdnd_position_) {
        // Messages from any window other than the current source are dropped.
        if (d[0] != dnd_source_) return;
        // d[2] is the pointer's packed root position.
        std::tie(dnd_x_, dnd_y_) = from_root(d[2]);
        const Event ev =
            dnd_positioned_ ? Event{ev::DragMoved{dnd_x_, dnd_y_}} : Event{ev::DragEntered{dnd_x_, dnd_y_}};
        dnd_positioned_ = true;
        // Every position asks the handler again; only AcceptCopy accepts, and the answer goes back
        // to the source at once.
        dnd_accepted_ = handler_ && handler_->event(ev) == EventStatus::AcceptCopy;
        dnd_status(dnd_accepted_);
    } else if (e->type == xdnd_leave_) {
        if (d[0] != dnd_source_) return;
        dnd_source_ = 0;
        dnd_positioned_ = false;
        send(ev::DragLeft{});
    } else if (e->type == xdnd_drop_) {
        if (d[0] != dnd_source_) return;
        // A drop that the last position refused is finished as rejected, without reading any data.
        if (!dnd_accepted_) {
            dnd_finished(false);
            send(ev::DragLeft{});
            return;
        }
        // Asks the selection owner to convert the uri-list into drop_property_ on our window,
        // using the drop's timestamp in d[2]; the answer arrives in selection.
        x_.xcb_convert_selection(c_, window_, xdnd_selection_, uri_list_, drop_property_, d[2]);
    }
}

void X11Window::selection(const xcb_selection_notify_event_t* e) {
    // Ignores notices for other windows or selections, and any that arrive after the drag has
    // ended.
    if (e->requestor != window_ || e->selection != xdnd_selection_ || dnd_source_ == 0) return;
    // None as the property means the owner could not convert the data.
    if (e->property == XCB_ATOM_NONE) {
        dnd_finished(false);
        send(ev::DragLeft{});
        return;
    }
    auto cookie =
        x_.xcb_get_property(c_, 1, window_, e->property, XCB_GET_PROPERTY_TYPE_ANY, 0, text::MAX_DROP_BYTES / 4);
    Freed<xcb_get_property_reply_t> reply{x_.xcb_get_property_reply(c_, cookie, nullptr)};
    std::optional<text::DroppedFiles> files;
    // Data left unread (bytes_after) or not 8-bit is handled like a list that parse_uri_list
    // refuses.
    if (reply && reply->format == 8 && reply->bytes_after == 0) {
        const std::string_view list(static_cast<const char*>(x_.xcb_get_property_value(reply.p)),
                                    static_cast<std::size_t>(std::max(0, x_.xcb_get_property_value_length(reply.p))));
        files = text::parse_uri_list(list);
    }
    if (!files) {
        // Too large (or not text): the property is deleted unread beyond the cap.
        x_.xcb_delete_property(c_, window_, e->property);
        log_line(fmt::format(messages::DROP_TOO_LARGE, text::MAX_DROP_ITEMS, text::MAX_DROP_BYTES));
        dnd_finished(false);
        send(ev::DragLeft{});
        return;
    }
    if (files->refused > 0) log_line(fmt::format(messages::DROP_NOT_FILES, files->refused));
    const bool any = !files->paths.empty();
    const double x = dnd_x_, y = dnd_y_;
    // The source hears of the outcome before the handler receives the files.
    dnd_finished(any);
    if (any) {
        send(ev::FilesDropped{std::move(files->paths), x, y});
    } else {
        send(ev::DragLeft{});
    }
}

}  // namespace

// Opens a short-lived connection of its own to read Xft.dpi from the first screen's root. It gives
// none when the libraries, the display or the resource are missing.
std::optional<double> desktop_scale() {
    const libs::Xcb* x = libs::xcb();
    if (x == nullptr) return std::nullopt;
    xcb_connection_t* c = x->xcb_connect(nullptr, nullptr);
    std::optional<double> scale;
    if (c != nullptr && x->xcb_connection_has_error(c) == 0) {
        const xcb_screen_t* screen = x->xcb_setup_roots_iterator(x->xcb_get_setup(c)).data;
        if (screen != nullptr) scale = read_scale(*x, c, screen->root);
    }
    // A connection that xcb_connect returned is disconnected even if it reported an error.
    if (c != nullptr) x->xcb_disconnect(c);
    return scale;
}

// Returns an error string or the shown window. After the connection is made, each early return
// destroys the X11Window, whose close disconnects it.
OpenResult open_child(std::uint64_t parent, const Settings& settings, const Builder& builder) {
    const libs::Xcb* x = libs::xcb();
    if (x == nullptr) return fmt::format(messages::NO_LIBRARIES, libs::load_error());
    xcb_connection_t* c = x->xcb_connect(nullptr, nullptr);
    if (c == nullptr || x->xcb_connection_has_error(c) != 0) {
        if (c != nullptr) x->xcb_disconnect(c);
        return std::string(messages::NO_DISPLAY);
    }
    auto window = std::make_unique<X11Window>(*x, c);
    if (auto err = window->create(parent, settings)) return *err;
    BuildResult built = builder(*window);
    if (auto* err = std::get_if<std::string>(&built)) return std::move(*err);
    // The handler is set only after the builder returns; events queued meanwhile wait for the
    // first pump.
    window->set_handler(std::move(std::get<std::unique_ptr<Handler>>(built)));
    // Mapped last, once the handler exists, so the first expose reaches it.
    if (auto err = window->show()) return *err;
    return std::unique_ptr<Window>(std::move(window));
}

}  // namespace x11_shell
