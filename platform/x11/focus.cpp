#include "platform/x11/focus.h"

#include <cstdlib>

namespace x11_shell::focus {
namespace {

using libs::Freed;

constexpr std::uint16_t BUTTONS_MASK =
    XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;

xcb_window_t focus_now(const libs::Xcb& x, xcb_connection_t* c) {
    Freed<xcb_get_input_focus_reply_t> now{x.xcb_get_input_focus_reply(c, x.xcb_get_input_focus(c), nullptr)};
    return now ? now->focus : xcb_window_t{XCB_NONE};
}

// The window's ancestor that is a child of the root (a window manager's frame, or the top-level
// window itself without one); none when the tree cannot be read.
xcb_window_t top_level(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t window) {
    // Nesting is shallow (a host's window, its frame); the bound only guards against a broken tree.
    for (int depth = 0; depth < 64; ++depth) {
        Freed<xcb_query_tree_reply_t> tree{x.xcb_query_tree_reply(c, x.xcb_query_tree(c, window), nullptr)};
        if (!tree || tree->parent == XCB_NONE) return XCB_NONE;
        if (tree->parent == tree->root) return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

// Every client's windows share the id bits outside the server's resource mask.
bool same_client(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t a, xcb_window_t b) {
    const std::uint32_t mask = x.xcb_get_setup(c)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}

}  // namespace

bool take_from_host(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t window, xcb_window_t host,
                    bool any_top_level) {
    const xcb_window_t now = focus_now(x, c);
    if (now == window) return false;
    // The root, like no window at all, is nobody's.
    const xcb_screen_t* screen = x.xcb_setup_roots_iterator(x.xcb_get_setup(c)).data;
    const bool nowhere = now == XCB_NONE || now == XCB_INPUT_FOCUS_POINTER_ROOT || (screen && now == screen->root);
    if (!nowhere) {
        if (!same_client(x, c, now, host)) return false;
        if (!any_top_level) {
            const xcb_window_t ours = top_level(x, c, window);
            if (ours == XCB_NONE || top_level(x, c, now) != ours) return false;
        }
    }
    x.xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    x.xcb_flush(c);
    return true;
}

bool pointer_pressed(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t root) {
    Freed<xcb_query_pointer_reply_t> p{x.xcb_query_pointer_reply(c, x.xcb_query_pointer(c, root), nullptr)};
    return p && (p->mask & BUTTONS_MASK) != 0;
}

}  // namespace x11_shell::focus
