#include "platform/dialogs/dbus_api.h"

#include "base/kept.h"
#include "platform/dl/dl.h"

namespace file_dialogs::dbus {

const Api* api() {
    // Never closed or freed: a dialog thread may still use the library while the process exits.
    static const Api* loaded = []() -> const Api* {
        auto& lib = *base::kept_for_process(new platform_dl::Library(platform_dl::Library::open("libdbus-1.so.3")));
        if (!lib.is_open()) return nullptr;
        auto* table_ptr = base::kept_for_process(new Api);
        Api& table = *table_ptr;
        bool ok = true;
#define FILE_DIALOGS_DBUS_BIND(name) ok = lib.bind(table.name, #name) && ok;
        FILE_DIALOGS_DBUS_FUNCTIONS(FILE_DIALOGS_DBUS_BIND)
#undef FILE_DIALOGS_DBUS_BIND
        return ok ? table_ptr : nullptr;
    }();
    return loaded;
}

}  // namespace file_dialogs::dbus
