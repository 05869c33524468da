/*
 * Each libdbus function is named once, in the X-macro list below. The struct expands that list
 * into one pointer field per name, and api() expands the same list to bind every field by its
 * symbol name. Adding a name to the list therefore adds both the field and its binding. Callers
 * then reach libdbus only through the returned table.
 */
#pragma once
#include <dbus/dbus.h>

// libdbus-1 opened at run time: the few functions the file dialogs (and their tests' fake portal)
// use. Loaded once per process and never closed; null when the library or a function is missing.
namespace file_dialogs::dbus {

// clang-format off
#define FILE_DIALOGS_DBUS_FUNCTIONS(X)                                                                     \
    X(dbus_error_init) X(dbus_error_free) X(dbus_error_is_set)                                                \
    X(dbus_connection_open_private) X(dbus_bus_register)                                                \
    X(dbus_connection_set_exit_on_disconnect) X(dbus_connection_close) X(dbus_connection_unref)           \
    X(dbus_bus_add_match) X(dbus_bus_request_name) X(dbus_message_new_method_call)                        \
    X(dbus_message_new_method_return) X(dbus_message_new_signal) X(dbus_message_new_error)                \
    X(dbus_message_unref) X(dbus_message_iter_init_append) X(dbus_message_iter_append_basic)              \
    X(dbus_message_iter_open_container) X(dbus_message_iter_close_container)                              \
    X(dbus_connection_send_with_reply_and_block) X(dbus_connection_send) X(dbus_connection_flush)         \
    X(dbus_connection_read_write) X(dbus_connection_pop_message)                                          \
    X(dbus_message_is_method_call) X(dbus_message_get_path) X(dbus_message_get_sender)                    \
    X(dbus_message_iter_init) X(dbus_message_iter_get_arg_type) X(dbus_message_iter_get_basic)            \
    X(dbus_message_iter_next) X(dbus_message_iter_recurse) X(dbus_message_get_type)                       \
    X(dbus_message_get_member) X(dbus_message_get_interface) X(dbus_message_get_reply_serial)           \
    X(dbus_connection_has_messages_to_send) X(dbus_message_set_destination)                               \
    X(dbus_parse_address) X(dbus_address_entry_get_method) X(dbus_address_entry_get_value)                \
    X(dbus_address_entries_free) X(dbus_message_set_serial) X(dbus_message_marshal)                       \
    X(dbus_message_demarshal) X(dbus_message_demarshal_bytes_needed) X(dbus_message_set_no_reply)         \
    X(dbus_free) X(dbus_validate_bus_name) X(dbus_validate_path) X(dbus_validate_utf8)                 \
    X(dbus_message_set_sender)
// clang-format on

struct Api {
// Each field takes the exact pointer type of the function's declaration in dbus/dbus.h, so calls
// through it are type-checked like direct calls. A field starts null, but api() answers null
// unless every bind succeeded (ok stays false after any failure), so a non-null table has no null
// field.
#define FILE_DIALOGS_DBUS_FIELD(name) decltype(&::name) name = nullptr;
    // One field per entry of the list, in list order.
    FILE_DIALOGS_DBUS_FUNCTIONS(FILE_DIALOGS_DBUS_FIELD)
#undef FILE_DIALOGS_DBUS_FIELD
};

// The loaded table, or null.
const Api* api();

}  // namespace file_dialogs::dbus
