#pragma once
#include <xcb/xcb.h>

#include "platform/x11/libs.h"

// Questions about the keyboard focus and the pointer that the window asks the server on its own
// connection, apart from its events.
namespace x11_shell::focus {

// Whether the keyboard focus is on `window`.
bool is_on(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t window);

// Moves the keyboard focus to `window` from one of its ancestors (a host's window, where a window
// manager puts the focus when a dialog closes) or from nowhere; focus on any other window stays
// where the user put it. Whether it moved.
bool take_from_ancestors(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t window);

// Whether a pointer button is held down anywhere on the screen of `root`.
bool pointer_pressed(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t root);

}  // namespace x11_shell::focus
