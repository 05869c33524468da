#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scratch.h"
#include "base/testing/threads.h"
#include "base/testing/watchdog.h"
#include "platform/dialogs/dialogs.h"

// Shared by the dialog tests: a scratch folder, environment overrides, a stub zenity that records
// its arguments, and waits for a dialog's outcome that give up only on a hang.
namespace dialogs_test {

namespace fs = std::filesystem;

using Scratch = base::testing::TempDir;
using Env = base::testing::EnvVar;

// A "zenity" in `dir` that writes its arguments (NUL-separated) and its pid beside itself, and
// with ZENITY_FDS set the targets of its open descriptors ("<fd> <target>" lines) there; then
// sleeps when ZENITY_SLEEP is set (with its output closed when ZENITY_LINGER is set instead), says what GTK says without a display when ZENITY_NO_DISPLAY is
// set, else prints ZENITY_OUT and exits with ZENITY_EXIT.
inline void write_stub_zenity(const fs::path& dir) {
    const fs::path stub = dir / "zenity";
    std::ofstream(stub) << "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$ZENITY_LOG\"\n"
                           "echo $$ > \"$ZENITY_LOG.pid\"\n"
                           "[ -n \"$ZENITY_FDS\" ] && for f in /proc/$$/fd/*; do\n"
                           "  echo \"${f##*/} $(readlink \"$f\")\"; done > \"$ZENITY_FDS.part\" && "
                           "mv \"$ZENITY_FDS.part\" \"$ZENITY_FDS\"\n"
                           "if [ -n \"$ZENITY_NO_DISPLAY\" ]; then\n"
                           "  printf '\\n(zenity:%s): Gtk-WARNING **: 22:54:18.313: cannot open display: %s\\n' $$ "
                           "\"$DISPLAY\" >&2; exit 1; fi\n"
                           "[ -n \"$ZENITY_SLEEP\" ] && exec sleep \"$ZENITY_SLEEP\"\n"
                           "[ -n \"$ZENITY_LINGER\" ] && exec sleep \"$ZENITY_LINGER\" >&- 2>&-\n"
                           "printf '%s' \"$ZENITY_OUT\"\n"
                           "exit \"${ZENITY_EXIT:-0}\"\n";
    fs::permissions(stub, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

inline std::vector<std::string> read_args(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t end = all.find('\0', pos);
        out.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

using base::testing::eventually;
using base::testing::WATCHDOG;
inline constexpr int WATCHDOG_MS = static_cast<int>(std::chrono::milliseconds(WATCHDOG).count());

// Portal waits no machine reaches within a test, however busy: a portal that is merely slow never
// looks like none.
inline file_dialogs::Backends patient(file_dialogs::Backends backends = {}) {
    backends.portal_waits = {std::chrono::hours(1), std::chrono::hours(1)};
    return backends;
}

// Waits for the dialog to finish (none: the watchdog's time passed first).
inline std::optional<file_dialogs::Outcome> wait(file_dialogs::Dialog& dialog) {
    std::optional<file_dialogs::Outcome> outcome;
    eventually([&] { return (outcome = dialog.poll()).has_value(); });
    return outcome;
}

// Drops the dialog on another thread and answers how long the drop took; none when it had not
// returned by the watchdog's time, after `release` has freed what it waits on so it can return.
template <class D, class F = void (*)()>
std::optional<std::chrono::steady_clock::duration> drop_under_watchdog(
    D& dialog, F release = [] {}) {
    std::promise<std::chrono::steady_clock::duration> took;
    auto dropped = took.get_future();
    std::thread dropper([&] {
        const auto t0 = std::chrono::steady_clock::now();
        dialog.reset();
        took.set_value(std::chrono::steady_clock::now() - t0);
    });
    const bool returned = dropped.wait_for(WATCHDOG) == std::future_status::ready;
    if (!returned) release();
    dropper.join();
    if (!returned) return std::nullopt;
    return dropped.get();
}

// Waits until a file exists and holds something.
inline bool wait_for_file(const fs::path& p) {
    return eventually([&] { return fs::exists(p) && fs::file_size(p) > 0; });
}

using base::testing::thread_count;

}  // namespace dialogs_test
