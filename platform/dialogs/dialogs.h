#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The desktop's native save-file and open-file dialogs. A dialog runs on a thread of its own and
// is polled without waiting; dropping it closes the dialog and joins its thread. The desktop
// portal's file chooser is asked first (over the session bus), then the zenity command; when
// neither can show a dialog the outcome says so instead of looking like a cancel.
// Created and polled on one thread (the editor's); nothing here touches the audio thread.
namespace file_dialogs {

enum class Mode : std::uint8_t { Save, Open };

struct Filter {
    std::string name;                     // "Preset"
    std::vector<std::string> extensions;  // without the dot: "preset"
};

struct Request {
    Mode mode = Mode::Open;
    std::string title;
    unsigned long parent = 0;  // the X11 window the dialog belongs to; 0: none
    std::optional<std::string> suggested_name;
    Filter filter;
};

struct Chosen {
    std::string path;
    bool operator==(const Chosen&) const = default;
};
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
using Outcome = std::variant<Chosen, Cancelled, Failed>;

class Dialog {
public:
    virtual ~Dialog() = default;
    // The outcome once the dialog has finished; none while it is open. Never waits.
    virtual std::optional<Outcome> poll() = 0;
};

// How long the portal's side may take: the bus and the portal over each call, and a portal the bus
// starts on demand (a cold desktop may be slow to bring one up). Past these, the next back end is tried.
struct PortalWaits {
    std::chrono::milliseconds call = std::chrono::seconds(5);
    std::chrono::milliseconds start = std::chrono::seconds(10);
};

struct Backends {
    bool portal = true;
    bool zenity = true;
    std::string zenity_command = "zenity";  // looked up on PATH
    PortalWaits portal_waits{};
};

// Shows the dialog. Never waits for the user.
std::unique_ptr<Dialog> start(const Request& request, const Backends& backends = {});

// What zenity is started with (each option in the --opt=value form, no shell).
std::vector<std::string> zenity_arguments(const Request& request, const std::string& command);
// What zenity's exit code (none: it did not exit), its output and the start of its error output
// mean; none when it could not show a dialog at all (no display).
std::optional<Outcome> zenity_reply(std::optional<int> exit_code, std::string_view out, std::string_view errors);
// The portal's "parent_window" handle: "x11:<hex>", or empty for none.
std::string portal_parent(unsigned long window);
// A "file://" URI as a local path (percent escapes decoded); none for anything else.
std::optional<std::string> file_uri_path(std::string_view uri);
// Valid UTF-8 without NUL: bad bytes become U+FFFD and NULs are dropped.
std::string clean_text(std::string_view text);

}  // namespace file_dialogs
