#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/shared.h"
#include "ondrel-core/input/input.h"
#include "ondrel/messages.h"
#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_job.h"

// The editor's exchange of preset files with the desktop. Requests start dialogs that run
// elsewhere; their outcomes come back as events that the editor view takes on every tick, so the
// editor never waits. Editor thread only.
namespace ondrel::presets {

struct IoEvent {
    enum class Kind : std::uint8_t { Picked = 0, Exported = 1, Failed = 2, Writing = 3 };
    Kind kind = Kind::Failed;
    // Picked: the path of the file to import; Exported and Writing: the file name; Failed: the message
    std::string text;
    std::string shown;  // Picked: the file as the import's failures name it
    // Writing: the export's text going into the chosen file, to be run in steps; its outcome is
    // nothing once exported, else the message.
    std::shared_ptr<Job<Status>> write = {};
};

class PresetIo {
public:
    virtual ~PresetIo() = default;

    // Asks where to write `text`, suggesting `file_name`; the text is kept, not copied, until it is written.
    virtual void export_(std::string_view file_name, std::string text) = 0;
    // Asks for a file to import.
    virtual void import() = 0;
    // A dropped payload other than a file list; true when taken.
    virtual bool import_dropped(const ondrel_core::input::DropPayload&) { return false; }
    virtual bool can_share() const { return false; }
    // Nothing on success, else the message to show.
    [[nodiscard]] virtual std::optional<std::string> share(std::string_view) {
        return std::string(messages::NO_SHARING);
    }
    // The oldest finished outcome, if any.
    virtual std::optional<IoEvent> take_event() = 0;
};

using SharedPresetIo = base::Shared<std::unique_ptr<PresetIo>>;

}  // namespace ondrel::presets
