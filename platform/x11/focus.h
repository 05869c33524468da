#pragma once
#include <xcb/xcb.h>

#include "platform/x11/libs.h"

// Questions about the keyboard focus and the pointer that the window asks the server on its own
// connection, apart from its events.
namespace x11_shell::focus {

// Moves the keyboard focus to `window` from a window of the host's (made by the client that made
// `host`, the window `window` sits in) inside the same top-level window, such as the focus window a
// host takes the focus to on a click, or from nowhere. `any_top_level` widens it to the host's other
// top-level windows (where a window manager puts the focus when a dialog closes). A window of
// another client, or another top-level the user turned to, keeps it. Whether it moved.
bool take_from_host(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t window, xcb_window_t host,
                    bool any_top_level);

// Whether a pointer button is held down anywhere on the screen of `root`.
bool pointer_pressed(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t root);

}  // namespace x11_shell::focus
