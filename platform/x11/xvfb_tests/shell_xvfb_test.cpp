/*
 * Runs the shell against a live X server. A Host opens its own connection and a parent window;
 * ShellTest opens a child under it with a Recorder handler that stores every event, and drive
 * pumps the child while draining the host's events until a condition holds or the watchdog time
 * runs out. The tests cover embedding, timers, the desktop scale, event translation,
 * layout-dependent shortcuts, drag and drop with the host as the Xdnd source, parent destruction,
 * and surface presentation read back through the host's connection. The two connections are
 * separate, so a round trip comes before one side reads state the other has just set.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/watchdog.h"
#include "platform/x11/shell.h"
#include "platform/x11/surface.h"

namespace {

namespace xs = x11_shell;

// The host's side: its own connection and a top-level parent window.
struct Host {
    // Key presses are selected on the parent so the host can count keys the child ignores and
    // passes on.
    Host() : c(xcb_connect(nullptr, nullptr)) {
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        parent = xcb_generate_id(c);
        const std::uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1200, 800, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(c, parent);
        xcb_flush(c);
    }
    ~Host() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name) {
        // only_if_exists is 0, so the atom is created when it does not exist yet.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    xcb_connection_t* c;
    xcb_screen_t* screen;
    xcb_window_t parent;
};

// Counts draws and damage calls and records timer ids and every event. Drag enter and move are
// always accepted as a copy, keys are always ignored so they go back to the host, and every other
// event gets `answer`.
struct Recorder final : xs::Handler {
    std::vector<xs::Event>* events;
    int draws = 0, damages = 0;
    std::vector<std::uint32_t> timers;
    xs::EventStatus answer = xs::EventStatus::Captured;
    explicit Recorder(std::vector<xs::Event>* e) : events(e) {}
    xs::Error draw() override {
        ++draws;
        return std::nullopt;
    }
    void damage() override { ++damages; }
    xs::Error resize(const xs::WindowInfo&) override { return std::nullopt; }
    xs::EventStatus event(const xs::Event& e) override {
        events->push_back(e);
        if (std::holds_alternative<xs::ev::DragEntered>(e) || std::holds_alternative<xs::ev::DragMoved>(e))
            return xs::EventStatus::AcceptCopy;
        return std::holds_alternative<xs::ev::Key>(e) ? xs::EventStatus::Ignored : answer;
    }
    void timer(std::uint32_t id) override { timers.push_back(id); }
};

struct ShellTest : ::testing::Test {
    // The build callback must run on the calling thread before open_child returns; it captures the
    // handles and the context for the tests.
    std::unique_ptr<xs::Window> open(std::uint32_t w = 530, std::uint32_t h = 293) {
        std::thread::id built_on;
        auto r = xs::open_child(host.parent, {"qel-7d", w, h}, [&](xs::Context& ctx) -> xs::BuildResult {
            built_on = std::this_thread::get_id();
            handles = ctx.handles();
            context = &ctx;
            return std::make_unique<Recorder>(&events);
        });
        EXPECT_EQ(built_on, std::this_thread::get_id());
        if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
        return std::move(std::get<std::unique_ptr<xs::Window>>(r));
    }
    // Pumps the child (and answers the host's own events with `on_host`) until `done`, or the
    // watchdog's time (a loaded machine can starve the X server for long; a pass returns as soon as
    // `done`).
    bool drive(xs::Window& win, const std::function<bool()>& done,
               const std::function<void(xcb_generic_event_t*)>& on_host = nullptr) {
        const auto until = std::chrono::steady_clock::now() + base::testing::WATCHDOG;
        while (std::chrono::steady_clock::now() < until) {
            win.pump();
            while (xcb_generic_event_t* e = xcb_poll_for_event(host.c)) {
                if (on_host) on_host(e);
                // Each host event is freed right after on_host sees it, so a callback must not
                // keep the pointer.
                std::free(e);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    template <class E>
    const E* last() const {
        // Searches from the newest event backward.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (const auto* e = std::get_if<E>(&*it)) return e;
        return nullptr;
    }
    Host host;
    std::vector<xs::Event> events;
    xs::Handles handles;
    xs::Context* context = nullptr;
};

TEST_F(ShellTest, AChildWindowOfTheParentWithXembedInfo) {
    auto win = open();
    auto* geo = xcb_get_geometry_reply(host.c, xcb_get_geometry(host.c, handles.window), nullptr);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->width, 530);
    EXPECT_EQ(geo->height, 293);
    std::free(geo);
    auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, handles.window), nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->parent, host.parent);
    std::free(tree);
    const xcb_atom_t info = host.atom("_XEMBED_INFO");
    auto* prop = xcb_get_property_reply(host.c, xcb_get_property(host.c, 0, handles.window, info, info, 0, 2), nullptr);
    ASSERT_NE(prop, nullptr);
    ASSERT_EQ(xcb_get_property_value_length(prop), 8);
    EXPECT_EQ(static_cast<std::uint32_t*>(xcb_get_property_value(prop))[1], 1u);  // mapped
    std::free(prop);
    EXPECT_GE(win->fd(), 0);
}

TEST_F(ShellTest, TimersRepeatAndRedrawsWaitForThePump) {
    auto win = open();
    std::vector<std::uint32_t> fired;
    Recorder* rec = nullptr;
    auto r = xs::open_child(host.parent, {"t", 50, 50}, [&](xs::Context& ctx) -> xs::BuildResult {
        // A timer with id 3 is added and a redraw is requested during the build; neither may run
        // until the window is pumped.
        EXPECT_FALSE(ctx.add_timer(3, 5));
        ctx.request_redraw();
        auto h = std::make_unique<Recorder>(&events);
        rec = h.get();
        return h;
    });
    auto& w2 = *std::get<std::unique_ptr<xs::Window>>(r);
    EXPECT_EQ(rec->draws, 0);  // nothing runs outside a pump
    // Three or more firings of id 3 show that the timer repeats.
    EXPECT_TRUE(drive(w2, [&] { return rec->timers.size() >= 3 && rec->draws >= 1; }));
    EXPECT_EQ(rec->timers[0], 3u);
}

// The desktop's factor comes from the resource database on the root window, as xrdb leaves it.
TEST_F(ShellTest, TheDesktopScaleIsReadFromXftDpi) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(host.c)).data->root;
    // Replaces the root's RESOURCE_MANAGER text and then makes a round trip, so the change is in
    // place before desktop_scale reads it.
    const auto set = [&](const std::string& db) {
        xcb_change_property(host.c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(db.size()), db.data());
        std::free(xcb_get_input_focus_reply(host.c, xcb_get_input_focus(host.c), nullptr));
    };
    struct Case {
        std::string db;
        std::optional<double> scale;
    };
    // The scale is Xft.dpi over 96: 192 gives 2.0 and 144 gives 1.5. A missing entry, a value of
    // 20, a value that is not a number and a prefixed key all give none.
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 120.5", 120.5 / 96.0},
        {"Xft.hinting:\t1\n", std::nullopt},
        {"Xft.dpi:\t20\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"my.Xft.dpi:\t192\n", std::nullopt},
    };
    for (const auto& c : cases) {
        set(c.db);
        EXPECT_EQ(xs::desktop_scale(), c.scale) << c.db;
    }
    xcb_delete_property(host.c, root, XCB_ATOM_RESOURCE_MANAGER);
    std::free(xcb_get_input_focus_reply(host.c, xcb_get_input_focus(host.c), nullptr));
    EXPECT_EQ(xs::desktop_scale(), std::nullopt);
}

TEST_F(ShellTest, ParentsThatDoNotExistAreRefused) {
    for (std::uint64_t parent : {std::uint64_t{0x3fffff0}, std::uint64_t{0}}) {
        auto r = xs::open_child(parent, {"qel-7d", 100, 100}, [](xs::Context&) -> xs::BuildResult { return "unused"; });
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_NE(std::get<std::string>(r).find("does not exist"), std::string::npos) << std::get<std::string>(r);
    }
}

TEST_F(ShellTest, PointerWheelAndKeysArriveAsShellEvents) {
    auto win = open();
    xcb_button_press_event_t b{};
    b.response_type = XCB_BUTTON_PRESS;
    b.event = handles.window;
    b.detail = 5;  // wheel down
    b.state = XCB_MOD_MASK_CONTROL;
    xcb_send_event(host.c, 0, handles.window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&b));
    // Button 8 is expected to arrive as MouseButton::Back.
    b.detail = 8;
    xcb_send_event(host.c, 0, handles.window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&b));
    xcb_motion_notify_event_t m{};
    m.response_type = XCB_MOTION_NOTIFY;
    m.event = handles.window;
    m.event_x = 40;
    m.event_y = 20;
    xcb_send_event(host.c, 0, handles.window, XCB_EVENT_MASK_POINTER_MOTION, reinterpret_cast<const char*>(&m));
    xcb_key_press_event_t k{};
    k.response_type = XCB_KEY_PRESS;
    k.event = handles.window;
    k.detail = 38;  // 'a' in the server's default keymap
    k.state = XCB_MOD_MASK_SHIFT;
    xcb_send_event(host.c, 0, handles.window, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&k));
    k.detail = 36;  // Return
    k.state = 0;
    xcb_send_event(host.c, 0, handles.window, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&k));
    xcb_flush(host.c);

    int forwarded = 0;
    ASSERT_TRUE(drive(
        *win, [&] { return forwarded == 2; },
        [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++forwarded;  // ignored keys go to the host
        }));
    const auto* wheel = last<xs::ev::WheelScrolled>();
    ASSERT_NE(wheel, nullptr);
    // Wheel down reads as dy = -1 in lines, with Control taken from the event's state.
    EXPECT_EQ(wheel->dy, -1.0);
    EXPECT_TRUE(wheel->lines);
    EXPECT_TRUE(wheel->modifiers.control);
    EXPECT_EQ(last<xs::ev::ButtonPressed>()->button, xs::MouseButton::Back);
    EXPECT_EQ(last<xs::ev::PointerMoved>()->x, 40.0);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& e : events)
        if (const auto* key = std::get_if<xs::ev::Key>(&e)) keys.emplace_back(key->text, key->name);
    ASSERT_EQ(keys.size(), 2u);
    // Shift+a yields the text "A" with no name; Return yields the name Enter with no text.
    EXPECT_EQ(keys[0], (std::pair<std::string, std::string>{"A", ""}));
    EXPECT_EQ(keys[1], (std::pair<std::string, std::string>{"", "Enter"}));
}

// True when the shell command succeeds. Output is discarded so tool messages stay out of the test
// log.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Shortcut keys typed through XTEST carry a Latin letter whatever the layout: the first configured
// layout's that has one at the key, else the one a US keyboard has there.
TEST_F(ShellTest, ShortcutsCarryTheLatinLetterOfTheKey) {
    // Both tools drive the server from outside, so the test is skipped without them.
    if (!run("command -v xdotool") || !run("command -v setxkbmap")) GTEST_SKIP() << "xdotool and setxkbmap are needed";
    struct Case {
        const char* layout;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"ru", "Cyrillic_shorti", "q"},    // the upper row, first and last letter
        {"ru", "Cyrillic_ze", "p"},        //
        {"ru", "Cyrillic_ef", "a"},        // the middle row
        {"ru", "Cyrillic_de", "l"},        //
        {"ru", "Cyrillic_ya", "z"},        // the lower row
        {"ru", "Cyrillic_softsign", "m"},  //
        {"ru", "Cyrillic_zhe", "\u0436"},  // no letter there on a US keyboard
        {"ru,fr", "Cyrillic_ef", "q"},     // a configured Latin layout comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.key);
        // setxkbmap changes the server's keymap, so a new window is opened after it for each case.
        // The end of the test restores us.
        ASSERT_TRUE(run(std::string("setxkbmap ") + c.layout));
        auto win = open();
        // The focus can go to the window only once the server has mapped it.
        ASSERT_TRUE(drive(*win, [&] {
            // Focus is set again on each pass until the server reports the window as focused.
            xcb_set_input_focus(host.c, XCB_INPUT_FOCUS_PARENT, handles.window, XCB_CURRENT_TIME);
            auto* r = xcb_get_input_focus_reply(host.c, xcb_get_input_focus(host.c), nullptr);
            const bool focused = r != nullptr && r->focus == handles.window;
            std::free(r);
            return focused;
        }));
        events.clear();
        ASSERT_TRUE(run(std::string("xdotool key ctrl+") + c.key));
        const xs::ev::Key* shortcut = nullptr;
        // Looks for a key-down with Control and no key name, which is the shortcut's letter rather
        // than the Control key itself.
        EXPECT_TRUE(drive(*win, [&] {
            for (const auto& e : events)
                if (const auto* k = std::get_if<xs::ev::Key>(&e);
                    k && k->down && k->modifiers.control && k->name.empty())
                    shortcut = k;
            return shortcut != nullptr;
        }));
        if (shortcut != nullptr) {
            EXPECT_EQ(shortcut->text, c.text);
        }
    }
    ASSERT_TRUE(run("setxkbmap us"));
}

// The host plays the drag source: XdndEnter, Position, Drop, then answers the selection request.
struct Drop {
    xcb_window_t source;
    std::string payload;
    bool finished = false;
    // 99 remains when no XdndFinished arrived, since an accepted flag is 0 or 1.
    std::uint32_t accepted = 99;
    std::uint32_t action = 99;  // the action XdndFinished names: copy when accepted, none otherwise
};

// The source window owns XdndSelection, so the child's conversion request comes to the host. The
// host answers it by writing the payload as the requested property and sending SelectionNotify.
void drag_and_drop(ShellTest& t, xs::Window& win, Drop& d) {
    Host& h = t.host;
    const xcb_atom_t selection = h.atom("XdndSelection");
    xcb_set_selection_owner(h.c, d.source, selection, XCB_CURRENT_TIME);
    auto send = [&](const char* type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = t.handles.window;
        m.type = h.atom(type);
        m.data.data32[0] = d.source;
        m.data.data32[1] = d1;
        m.data.data32[2] = d2;
        m.data.data32[3] = d3;
        m.data.data32[4] = d4;
        xcb_send_event(h.c, 0, t.handles.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    };
    const xcb_atom_t uri = h.atom("text/uri-list");
    const xcb_atom_t finished = h.atom("XdndFinished");
    // The top byte of data1 carries protocol version 5, and the first offered type is
    // text/uri-list.
    send("XdndEnter", 5u << 24, uri, 0, 0);
    // The position packs x into the high 16 bits and y into the low 16 bits: (20, 30).
    send("XdndPosition", 0, (20u << 16) | 30u, XCB_CURRENT_TIME, h.atom("XdndActionCopy"));
    send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
    xcb_flush(h.c);
    ASSERT_TRUE(t.drive(
        win, [&] { return d.finished; },
        [&](xcb_generic_event_t* e) {
            // Masking with 0x7f drops the sent-event bit, since these events arrive through
            // send_event.
            const auto type = e->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                xcb_change_property(h.c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, uri, 8,
                                    static_cast<std::uint32_t>(d.payload.size()), d.payload.data());
                xcb_selection_notify_event_t n{};
                n.response_type = XCB_SELECTION_NOTIFY;
                n.requestor = r->requestor;
                n.selection = r->selection;
                n.target = r->target;
                n.property = r->property;
                xcb_send_event(h.c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
                xcb_flush(h.c);
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                // XdndFinished carries the accepted flag in data1 and the action in data2.
                if (m->type == finished) {
                    d.finished = true;
                    d.accepted = m->data.data32[1];
                    d.action = m->data.data32[2];
                }
            }
        }));
}

TEST_F(ShellTest, DroppedFilesArriveAsLocalPathsAndFloodsAreRefused) {
    auto win = open();
    // One local file and one web URI: the web item is refused, yet the drop is accepted with its
    // single path.
    Drop d{xcb_generate_id(host.c), "file:///tmp/My%20Bank.presetbank\r\nhttp://example.org/x\r\n"};
    xcb_create_window(host.c, XCB_COPY_FROM_PARENT, d.source, host.screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, host.screen->root_visual, 0, nullptr);
    drag_and_drop(*this, *win, d);
    EXPECT_EQ(d.accepted, 1u);
    EXPECT_EQ(d.action, host.atom("XdndActionCopy"));
    const auto* dropped = last<xs::ev::FilesDropped>();
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->paths, std::vector<std::string>{"/tmp/My Bank.presetbank"});
    ASSERT_NE(last<xs::ev::DragEntered>(), nullptr);

    events.clear();
    Drop flood{d.source, {}};
    // 10000 items exceed the parser's limit, so the drop is declined with no action and ends in
    // DragLeft rather than FilesDropped.
    for (int i = 0; i < 10000; ++i) flood.payload += "file:///tmp/f" + std::to_string(i) + "\r\n";
    drag_and_drop(*this, *win, flood);
    EXPECT_EQ(flood.accepted, 0u);
    EXPECT_EQ(flood.action, std::uint32_t{XCB_ATOM_NONE});
    EXPECT_EQ(last<xs::ev::FilesDropped>(), nullptr);
    EXPECT_NE(last<xs::ev::DragLeft>(), nullptr);

    events.clear();
    // A list holding only a refused item is also declined.
    Drop web{d.source, "https://example.org/a.presetbank\r\n"};
    drag_and_drop(*this, *win, web);
    EXPECT_EQ(web.accepted, 0u);
    EXPECT_EQ(last<xs::ev::FilesDropped>(), nullptr);
}

TEST_F(ShellTest, ADestroyedParentLeavesAnInertWindow) {
    // Once the parent is destroyed, the window reports not alive, a Closing event is delivered,
    // and later calls to show and resize return errors.
    auto win = open();
    xcb_destroy_window(host.c, host.parent);
    xcb_flush(host.c);
    EXPECT_TRUE(drive(*win, [&] { return !win->alive(); }));
    EXPECT_NE(last<xs::ev::Closing>(), nullptr);
    win->pump();
    EXPECT_TRUE(win->show().has_value());
    EXPECT_TRUE(win->resize(100, 100).has_value());
    win.reset();  // closing after the fact is harmless
}

// Presents a gradient and reads the window back through the host's connection.
void present_and_read(ShellTest& t, xs::Transport transport, bool expect_shm) {
    auto win = t.open(64, 32);
    auto made = xs::make_surface(t.handles, transport);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<xs::Surface>>(made)) << std::get<std::string>(made);
    auto& surface = *std::get<std::unique_ptr<xs::Surface>>(made);
    ASSERT_FALSE(surface.resize(64, 32));
    EXPECT_EQ(xs::uses_shared_memory(surface), expect_shm);
    auto buf = std::get<xs::Buffer>(surface.buffer());
    // A fresh buffer after resize has age 0.
    EXPECT_EQ(buf.age, 0u);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) buf.pixels[y * 64 + x] = (x * 4u) << 16 | (y * 8u) << 8 | 0x40;
    const xs::Damage all{0, 0, 64, 32};
    ASSERT_FALSE(surface.present({&all, 1}));
    EXPECT_EQ(std::get<xs::Buffer>(surface.buffer()).age, 1u);
    // A partial update touches only its rectangle.
    std::get<xs::Buffer>(surface.buffer()).pixels[5 * 64 + 5] = 0x00ff00ff;
    const xs::Damage one{5, 5, 1, 1};
    ASSERT_FALSE(surface.present({&one, 1}));
    // The read-back goes over the host's connection: only once a round trip on the surface's own
    // connection returns has the server handled what it sent, however busy the machine.
    auto* own = static_cast<xcb_connection_t*>(t.handles.connection);
    std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
    auto* img = xcb_get_image_reply(
        t.host.c, xcb_get_image(t.host.c, XCB_IMAGE_FORMAT_Z_PIXMAP, t.handles.window, 0, 0, 64, 32, ~0u), nullptr);
    ASSERT_NE(img, nullptr);
    const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
    // Only the low 24 bits are compared; the top byte holds no colour.
    EXPECT_EQ(px[0] & 0xffffff, 0x000040u);
    EXPECT_EQ(px[31 * 64 + 63] & 0xffffff, ((63u * 4) << 16 | (31u * 8) << 8 | 0x40));
    EXPECT_EQ(px[5 * 64 + 5] & 0xffffff, 0xff00ffu);
    std::free(img);
    ASSERT_FALSE(surface.resize(32, 16));
    // A resize resets the age to 0.
    EXPECT_EQ(std::get<xs::Buffer>(surface.buffer()).age, 0u);
}

TEST_F(ShellTest, SurfacePresentsThroughSharedMemory) { present_and_read(*this, xs::Transport::Auto, true); }

TEST_F(ShellTest, SurfacePresentsThroughPlainRequests) { present_and_read(*this, xs::Transport::PlainRequests, false); }

}  // namespace
