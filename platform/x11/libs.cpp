/*
 * Opens the X11 client libraries by file name once per process and fills three tables of function
 * pointers, each with its own success flag. loaded() builds the single Loaded on its first call
 * through a function-local static, so xcb(), shm(), xkb() and load_error() all read the same
 * object. Each accessor hands out its table only when every function in that table was bound. The
 * shared-memory and XKB tables are tried only after the core xcb table bound completely. The
 * Loaded object is handed to base::kept_for_process, and its libraries are never closed.
 */
#include "platform/x11/libs.h"


#include "base/kept.h"
#include "platform/dl/dl.h"

namespace x11_shell::libs {
namespace {

// Binds one symbol by its own name into the table field of that name and folds the result into ok.
// bind runs before the && so every symbol is still tried after an earlier one fails, and ok ends
// true only when the library opened and all binds succeeded.
#define BIND(lib, table, name) ok = (lib).bind((table).name, #name) && ok

// Holds everything the loader produces: three tables, one flag per table saying all its functions
// bound, the first library error text, and the library handles that the table pointers point into.
struct Loaded {
    Xcb xcb_fns;
    Shm shm_fns;
    Xkb xkb_fns;
    bool xcb_ok = false;
    bool shm_ok = false;
    bool xkb_ok = false;
    std::string error;
    // Never closed: see the header.
    platform_dl::Library libxcb, libshm, libxkb, libxkbx11, libxcbxkb;
};

// Keeps only the first error, so a later library's message never replaces an earlier one.
void note(Loaded& l, const platform_dl::Library& lib) {
    if (l.error.empty() && !lib.error().empty()) l.error = lib.error();
}

Loaded* load() {
    auto* l = base::kept_for_process(new Loaded);
    l->libxcb = platform_dl::Library::open("libxcb.so.1");
    {
        auto& lib = l->libxcb;
        auto& t = l->xcb_fns;
        // ok starts from whether the file opened, so a missing library alone leaves its table
        // unusable.
        bool ok = lib.is_open();
        BIND(lib, t, xcb_connect);
        BIND(lib, t, xcb_disconnect);
        BIND(lib, t, xcb_connection_has_error);
        BIND(lib, t, xcb_get_setup);
        BIND(lib, t, xcb_setup_roots_iterator);
        BIND(lib, t, xcb_screen_next);
        BIND(lib, t, xcb_screen_allowed_depths_iterator);
        BIND(lib, t, xcb_depth_next);
        BIND(lib, t, xcb_depth_visuals_iterator);
        BIND(lib, t, xcb_visualtype_next);
        BIND(lib, t, xcb_setup_pixmap_formats);
        BIND(lib, t, xcb_setup_pixmap_formats_length);
        BIND(lib, t, xcb_generate_id);
        BIND(lib, t, xcb_flush);
        BIND(lib, t, xcb_poll_for_event);
        BIND(lib, t, xcb_get_file_descriptor);
        BIND(lib, t, xcb_get_maximum_request_length);
        BIND(lib, t, xcb_request_check);
        BIND(lib, t, xcb_create_window_checked);
        BIND(lib, t, xcb_destroy_window);
        BIND(lib, t, xcb_map_window);
        BIND(lib, t, xcb_unmap_window);
        BIND(lib, t, xcb_configure_window);
        BIND(lib, t, xcb_change_window_attributes);
        BIND(lib, t, xcb_change_property);
        BIND(lib, t, xcb_delete_property);
        BIND(lib, t, xcb_intern_atom);
        BIND(lib, t, xcb_intern_atom_reply);
        BIND(lib, t, xcb_get_property);
        BIND(lib, t, xcb_get_property_reply);
        BIND(lib, t, xcb_get_property_value);
        BIND(lib, t, xcb_get_property_value_length);
        BIND(lib, t, xcb_get_geometry);
        BIND(lib, t, xcb_get_geometry_reply);
        BIND(lib, t, xcb_get_window_attributes);
        BIND(lib, t, xcb_get_window_attributes_reply);
        BIND(lib, t, xcb_translate_coordinates);
        BIND(lib, t, xcb_translate_coordinates_reply);
        BIND(lib, t, xcb_get_input_focus);
        BIND(lib, t, xcb_get_input_focus_reply);
        BIND(lib, t, xcb_set_input_focus);
        BIND(lib, t, xcb_query_pointer);
        BIND(lib, t, xcb_query_pointer_reply);
        BIND(lib, t, xcb_query_tree);
        BIND(lib, t, xcb_query_tree_reply);
        BIND(lib, t, xcb_send_event);
        BIND(lib, t, xcb_convert_selection);
        BIND(lib, t, xcb_create_gc);
        BIND(lib, t, xcb_free_gc);
        BIND(lib, t, xcb_put_image);
        BIND(lib, t, xcb_open_font);
        BIND(lib, t, xcb_close_font);
        BIND(lib, t, xcb_create_glyph_cursor);
        BIND(lib, t, xcb_free_cursor);
        l->xcb_ok = ok;
        // Only the core library's error is recorded here, and it is the one whose absence makes
        // xcb() return null.
        note(*l, lib);
    }
    // Shared memory needs a complete core table. Without one, libshm stays unopened and shm_ok
    // stays false, so shm() returns null.
    if (l->xcb_ok) {
        l->libshm = platform_dl::Library::open("libxcb-shm.so.0");
        auto& lib = l->libshm;
        auto& t = l->shm_fns;
        bool ok = lib.is_open();
        BIND(lib, t, xcb_shm_query_version);
        BIND(lib, t, xcb_shm_query_version_reply);
        BIND(lib, t, xcb_shm_attach_checked);
        BIND(lib, t, xcb_shm_detach);
        BIND(lib, t, xcb_shm_put_image);
        l->shm_ok = ok;
    }
    if (l->xcb_ok) {
        l->libxkb = platform_dl::Library::open("libxkbcommon.so.0");
        l->libxkbx11 = platform_dl::Library::open("libxkbcommon-x11.so.0");
        l->libxcbxkb = platform_dl::Library::open("libxcb-xkb.so.1");
        auto& t = l->xkb_fns;
        // All three XKB libraries must open. The binds below are spread across them, and
        // xcb_xkb_select_events comes from the xcb-xkb library.
        bool ok = l->libxkb.is_open() && l->libxkbx11.is_open() && l->libxcbxkb.is_open();
        BIND(l->libxkb, t, xkb_context_new);
        BIND(l->libxkb, t, xkb_context_unref);
        BIND(l->libxkb, t, xkb_keymap_unref);
        BIND(l->libxkb, t, xkb_state_unref);
        BIND(l->libxkb, t, xkb_state_update_mask);
        BIND(l->libxkb, t, xkb_state_key_get_one_sym);
        BIND(l->libxkb, t, xkb_state_key_get_utf8);
        BIND(l->libxkb, t, xkb_keymap_num_layouts_for_key);
        BIND(l->libxkb, t, xkb_keymap_key_get_syms_by_level);
        BIND(l->libxkb, t, xkb_keymap_key_get_name);
        BIND(l->libxkb, t, xkb_keysym_to_utf8);
        BIND(l->libxkb, t, xkb_compose_table_new_from_locale);
        BIND(l->libxkb, t, xkb_compose_table_unref);
        BIND(l->libxkb, t, xkb_compose_state_new);
        BIND(l->libxkb, t, xkb_compose_state_unref);
        BIND(l->libxkb, t, xkb_compose_state_feed);
        BIND(l->libxkb, t, xkb_compose_state_reset);
        BIND(l->libxkb, t, xkb_compose_state_get_status);
        BIND(l->libxkb, t, xkb_compose_state_get_utf8);
        BIND(l->libxkbx11, t, xkb_x11_setup_xkb_extension);
        BIND(l->libxkbx11, t, xkb_x11_get_core_keyboard_device_id);
        BIND(l->libxkbx11, t, xkb_x11_keymap_new_from_device);
        BIND(l->libxkbx11, t, xkb_x11_state_new_from_device);
        BIND(l->libxcbxkb, t, xcb_xkb_select_events);
        l->xkb_ok = ok;
    }
    return l;
}

#undef BIND

Loaded& loaded() {
    // The static is initialised by load exactly once, on the first call of any accessor; C++ makes
    // that first initialisation thread-safe.
    static Loaded* l = load();
    return *l;
}

}  // namespace

// Each accessor returns null unless every function of its table bound, so callers test the pointer
// and never a single member.
const Xcb* xcb() { return loaded().xcb_ok ? &loaded().xcb_fns : nullptr; }
const Shm* shm() { return loaded().shm_ok ? &loaded().shm_fns : nullptr; }
const Xkb* xkb() { return loaded().xkb_ok ? &loaded().xkb_fns : nullptr; }
// Returns a copy; it is empty when libxcb opened and bound without reporting an error.
std::string load_error() { return loaded().error; }

}  // namespace x11_shell::libs
