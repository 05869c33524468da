#pragma once
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// The one XKB request the shell makes, as <xcb/xkb.h> declares it (that header names a member
// `explicit` and so cannot be included from C++).
extern "C" xcb_void_cookie_t xcb_xkb_select_events(xcb_connection_t* c, std::uint16_t device_spec,
                                                   std::uint16_t affect_which, std::uint16_t clear,
                                                   std::uint16_t select_all, std::uint16_t affect_map,
                                                   std::uint16_t map, const void* details);

// The X11 client libraries, opened once per process by file name. Only their headers are used at
// build time; a machine without them still loads the module and simply opens no editor.
namespace x11_shell::libs {

// A reply xcb allocated with malloc, freed when it goes.
template <class T>
struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

#define X11_SHELL_FN(name) decltype(&::name) name = nullptr

struct Xcb {
    X11_SHELL_FN(xcb_connect);
    X11_SHELL_FN(xcb_disconnect);
    X11_SHELL_FN(xcb_connection_has_error);
    X11_SHELL_FN(xcb_get_setup);
    X11_SHELL_FN(xcb_setup_roots_iterator);
    X11_SHELL_FN(xcb_screen_next);
    X11_SHELL_FN(xcb_screen_allowed_depths_iterator);
    X11_SHELL_FN(xcb_depth_next);
    X11_SHELL_FN(xcb_depth_visuals_iterator);
    X11_SHELL_FN(xcb_visualtype_next);
    X11_SHELL_FN(xcb_setup_pixmap_formats);
    X11_SHELL_FN(xcb_setup_pixmap_formats_length);
    X11_SHELL_FN(xcb_generate_id);
    X11_SHELL_FN(xcb_flush);
    X11_SHELL_FN(xcb_poll_for_event);
    X11_SHELL_FN(xcb_get_file_descriptor);
    X11_SHELL_FN(xcb_get_maximum_request_length);
    X11_SHELL_FN(xcb_request_check);
    X11_SHELL_FN(xcb_create_window_checked);
    X11_SHELL_FN(xcb_destroy_window);
    X11_SHELL_FN(xcb_map_window);
    X11_SHELL_FN(xcb_unmap_window);
    X11_SHELL_FN(xcb_configure_window);
    X11_SHELL_FN(xcb_change_window_attributes);
    X11_SHELL_FN(xcb_change_property);
    X11_SHELL_FN(xcb_delete_property);
    X11_SHELL_FN(xcb_intern_atom);
    X11_SHELL_FN(xcb_intern_atom_reply);
    X11_SHELL_FN(xcb_get_property);
    X11_SHELL_FN(xcb_get_property_reply);
    X11_SHELL_FN(xcb_get_property_value);
    X11_SHELL_FN(xcb_get_property_value_length);
    X11_SHELL_FN(xcb_get_geometry);
    X11_SHELL_FN(xcb_get_geometry_reply);
    X11_SHELL_FN(xcb_get_window_attributes);
    X11_SHELL_FN(xcb_get_window_attributes_reply);
    X11_SHELL_FN(xcb_translate_coordinates);
    X11_SHELL_FN(xcb_translate_coordinates_reply);
    X11_SHELL_FN(xcb_get_input_focus);
    X11_SHELL_FN(xcb_get_input_focus_reply);
    X11_SHELL_FN(xcb_set_input_focus);
    X11_SHELL_FN(xcb_query_pointer);
    X11_SHELL_FN(xcb_query_pointer_reply);
    X11_SHELL_FN(xcb_query_tree);
    X11_SHELL_FN(xcb_query_tree_reply);
    X11_SHELL_FN(xcb_send_event);
    X11_SHELL_FN(xcb_convert_selection);
    X11_SHELL_FN(xcb_create_gc);
    X11_SHELL_FN(xcb_free_gc);
    X11_SHELL_FN(xcb_put_image);
    X11_SHELL_FN(xcb_open_font);
    X11_SHELL_FN(xcb_close_font);
    X11_SHELL_FN(xcb_create_glyph_cursor);
    X11_SHELL_FN(xcb_free_cursor);
};

struct Shm {
    X11_SHELL_FN(xcb_shm_query_version);
    X11_SHELL_FN(xcb_shm_query_version_reply);
    X11_SHELL_FN(xcb_shm_attach_checked);
    X11_SHELL_FN(xcb_shm_detach);
    X11_SHELL_FN(xcb_shm_put_image);
};

struct Xkb {
    X11_SHELL_FN(xkb_context_new);
    X11_SHELL_FN(xkb_context_unref);
    X11_SHELL_FN(xkb_keymap_unref);
    X11_SHELL_FN(xkb_state_unref);
    X11_SHELL_FN(xkb_state_update_mask);
    X11_SHELL_FN(xkb_state_key_get_one_sym);
    X11_SHELL_FN(xkb_state_key_get_utf8);
    X11_SHELL_FN(xkb_keymap_num_layouts_for_key);
    X11_SHELL_FN(xkb_keymap_key_get_syms_by_level);
    X11_SHELL_FN(xkb_keymap_key_get_name);
    X11_SHELL_FN(xkb_keysym_to_utf8);
    X11_SHELL_FN(xkb_compose_table_new_from_locale);
    X11_SHELL_FN(xkb_compose_table_unref);
    X11_SHELL_FN(xkb_compose_state_new);
    X11_SHELL_FN(xkb_compose_state_unref);
    X11_SHELL_FN(xkb_compose_state_feed);
    X11_SHELL_FN(xkb_compose_state_reset);
    X11_SHELL_FN(xkb_compose_state_get_status);
    X11_SHELL_FN(xkb_compose_state_get_utf8);
    X11_SHELL_FN(xkb_x11_setup_xkb_extension);
    X11_SHELL_FN(xkb_x11_get_core_keyboard_device_id);
    X11_SHELL_FN(xkb_x11_keymap_new_from_device);
    X11_SHELL_FN(xkb_x11_state_new_from_device);
    X11_SHELL_FN(xcb_xkb_select_events);  // from libxcb-xkb, which xkbcommon-x11 itself needs
};

#undef X11_SHELL_FN

// Each is null when its libraries or one of their functions are missing; the reason is in
// load_error(). Loaded on first use and kept for the life of the process (unloading client
// libraries whose connections may still be referenced is never safe).
const Xcb* xcb();
const Shm* shm();
const Xkb* xkb();
std::string load_error();

}  // namespace x11_shell::libs
