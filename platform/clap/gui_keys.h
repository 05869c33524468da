#pragma once
#include <cstdint>

#include "platform/clap/abi/core.h"

// An extension of the module's own, not of CLAP: the keys a host hands the plug-in's embedded window
// instead of the window's own connection (a host that keeps the keyboard focus on its own window
// passes them on this way). The module's VST3 face asks its CLAP plug-in for it; other plug-ins
// lack it and their keys stay the host's.
namespace clap_abi {

inline constexpr char EXT_GUI_KEYS[] = "ondrel.gui-keys/1";

struct gui_key {
    const char* text;  // UTF-8 the key types, "" for none; with Control, the letter of the shortcut
    const char* name;  // the named key ("Enter", "Escape", "ArrowUp", "Shift" …), "" for none
    bool down;
    bool shift;
    bool alt;
    bool control;
    bool meta;
};

struct plugin_gui_keys {
    // Main thread, while the plug-in's window is open. Whether the editor used the key: false when
    // nothing in it takes keys, so the host keeps the key as its own.
    bool (*key)(const clap_plugin* plugin, const gui_key* key);
};

}  // namespace clap_abi
