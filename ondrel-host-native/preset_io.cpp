#include "ondrel-host-native/preset_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ondrel-host-native/messages.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/messages.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/preset_store.h"

namespace ondrel_host_native::preset_io {

namespace m = ondrel::messages;
namespace fd = file_dialogs;
namespace fs = std::filesystem;
using ondrel::presets::export_failed;
using ondrel::presets::import_failed;

namespace {

constexpr std::string_view LIBRARY_EXTENSION = "presetbank";
constexpr std::string_view PRESET_EXTENSION = "preset";

IoEvent event(IoEvent::Kind kind, std::string text) { return IoEvent{kind, std::move(text), {}}; }

}  // namespace

fd::Request export_request(std::string_view file_name, unsigned long window) {
    const std::string ext = fs::path(file_name).extension().native();
    const bool library = ext.size() > 1 && ext.substr(1) == LIBRARY_EXTENSION;
    return fd::Request{fd::Mode::Save, std::string(library ? m::EXPORT_LIBRARY_TITLE : m::EXPORT_PRESET_TITLE), window,
                       std::string(file_name),
                       library ? fd::Filter{std::string(m::LIBRARY_FILTER), {std::string(LIBRARY_EXTENSION)}}
                               : fd::Filter{std::string(m::PRESET_FILTER), {std::string(PRESET_EXTENSION)}}};
}

fd::Request import_request(unsigned long window) {
    return fd::Request{fd::Mode::Open, std::string(m::IMPORT_TITLE), window, std::nullopt,
                       fd::Filter{std::string(m::IMPORT_FILTER),
                                  {std::string(PRESET_EXTENSION), std::string(LIBRARY_EXTENSION)}}};
}

NativePresetIo::NativePresetIo(unsigned long window, Starter starter, std::shared_ptr<DialogShown> shown)
    : window_(window),
      starter_(starter ? std::move(starter) : Starter([](const fd::Request& r) { return fd::start(r); })),
      shown_(shown ? std::move(shown) : std::make_shared<DialogShown>()) {}

void NativePresetIo::open(fd::Request request, std::optional<std::string> text) {
    if (pending_) return;  // one dialog at a time; the later request is dropped
    pending_ = Pending{std::move(text), starter_(request)};
    shown_->open = true;
}

void NativePresetIo::export_(std::string_view file_name, std::string text) {
    open(export_request(file_name, window_), std::move(text));
}

void NativePresetIo::import() { open(import_request(window_), std::nullopt); }

IoEvent NativePresetIo::finish(Pending request, const std::string& path) const {
    const fs::path target(path);
    const std::string name = fd::clean_text(target.has_filename() ? target.filename().native() : target.native());
    // Failures name the chosen file, never a path of ours.
    const std::string shown = m::fill(ondrel_host_native::messages::CHOSEN_FILE, name);
    // The editor reads an import in steps, as it does a dropped file.
    if (!request.text) return IoEvent{IoEvent::Kind::Picked, path, shown};
    // The chosen file itself gets the text: a link stays a link, and the file keeps its mode. The
    // editor writes it in steps, as it reads an import.
    return IoEvent{IoEvent::Kind::Writing, name, shown,
                   ondrel::presets::write_in_place_job(AT_FDCWD, path, std::move(*request.text), shown)};
}

std::optional<IoEvent> NativePresetIo::take_event() {
    if (pending_) {
        if (auto outcome = pending_->dialog->poll()) {
            Pending request = std::move(*pending_);
            pending_.reset();
            shown_->open = false;
            if (const auto* chosen = std::get_if<fd::Chosen>(&*outcome)) {
                events_.push_back(finish(std::move(request), chosen->path));
            } else if (const auto* failed = std::get_if<fd::Failed>(&*outcome)) {
                events_.push_back(event(IoEvent::Kind::Failed, request.text ? export_failed(failed->message)
                                                                            : import_failed(failed->message)));
            }
        }
    }
    if (events_.empty()) return std::nullopt;
    IoEvent next = std::move(events_.front());
    events_.pop_front();
    return next;
}

std::shared_ptr<const DialogShown> attach(ondrel::editor::EditorState& state, unsigned long window) {
    auto shown = std::make_shared<DialogShown>();
    state.presets().attach_exchange(
        ondrel::presets::SharedPresetIo::make(std::make_unique<NativePresetIo>(window, Starter{}, shown)));
    return shown;
}

void detach(ondrel::editor::EditorState& state) { state.presets().detach_exchange(); }

}  // namespace ondrel_host_native::preset_io
