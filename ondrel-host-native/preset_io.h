#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ondrel/presets/preset_io.h"
#include "platform/dialogs/dialogs.h"

namespace ondrel::editor {
class EditorState;
}

// The preset exchange through the desktop's file dialogs: a preset or the whole user store is
// exported to a file the user picks, and a file is imported. One request is open at a time; a
// second one while a dialog shows is dropped. The dialogs run on threads of their own; the editor
// polls them through take_event on every tick and never waits. Dropping the exchange closes an
// open dialog and joins its thread. Editor thread only.
namespace ondrel_host_native::preset_io {

using ondrel::presets::IoEvent;

// Starts a dialog; the default shows the native one.
using Starter = std::function<std::unique_ptr<file_dialogs::Dialog>(const file_dialogs::Request&)>;

// Whether one of the exchange's dialogs shows, for the window: a dialog takes the keyboard, and the
// window takes it back once the dialog closes.
struct DialogShown {
    bool open = false;
};

class NativePresetIo final : public ondrel::presets::PresetIo {
public:
    // `window`: the editor's X11 window, the dialogs' parent.
    explicit NativePresetIo(unsigned long window, Starter starter = {}, std::shared_ptr<DialogShown> shown = {});

    void export_(std::string_view file_name, std::string text) override;
    void import() override;
    std::optional<IoEvent> take_event() override;

    bool is_open() const noexcept { return pending_.has_value(); }
    std::size_t queued() const noexcept { return events_.size(); }

private:
    struct Pending {
        std::optional<std::string> text;  // an export's text; none for an import
        std::unique_ptr<file_dialogs::Dialog> dialog;
    };
    void open(file_dialogs::Request request, std::optional<std::string> text);
    IoEvent finish(Pending request, const std::string& path) const;

    unsigned long window_;
    Starter starter_;
    std::shared_ptr<DialogShown> shown_;
    std::optional<Pending> pending_;
    std::deque<IoEvent> events_;
};

// The request a dialog is started with for an export of `file_name`, and for an import.
file_dialogs::Request export_request(std::string_view file_name, unsigned long window);
file_dialogs::Request import_request(unsigned long window);

// The window's hook: attaches an exchange for `window` to the editor state, and drops it again
// (closing any open dialog) when the window closes. What the window learns of its dialogs.
std::shared_ptr<const DialogShown> attach(ondrel::editor::EditorState& state, unsigned long window);
void detach(ondrel::editor::EditorState& state);

}  // namespace ondrel_host_native::preset_io
