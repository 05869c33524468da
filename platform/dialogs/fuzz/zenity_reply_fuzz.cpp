// What zenity prints and how it exits come from another program: reading them must never crash,
// a choice is always one absolute path without NUL, and only a zenity that failed for want of a
// display counts as no dialog at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dialogs/dialogs.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

}  // namespace

// The first byte picks the exit (none when 0xFF), the second how many of the remaining bytes are
// the error output; the rest is the standard output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace file_dialogs;
    if (size < 2) return 0;
    const std::optional<int> exit = data[0] == 0xFF ? std::nullopt : std::optional<int>(data[0]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t split = data[1] % (rest.size() + 1);
    const std::string_view errors = rest.substr(0, split), out = rest.substr(split);

    const auto reply = zenity_reply(exit, out, errors);
    if (!reply) {
        if (!exit || *exit == 0 || errors.find("display") == std::string_view::npos) fail();
        return 0;
    }
    if (const auto* chosen = std::get_if<Chosen>(&*reply)) {
        if (exit != 0 || chosen->path.empty() || chosen->path.front() != '/' ||
            chosen->path.find('\0') != std::string::npos)
            fail();
        std::string_view expected = out;
        if (expected.back() == '\n') expected.remove_suffix(1);
        if (chosen->path != expected) fail();
    }
    if (std::holds_alternative<Cancelled>(*reply) && exit != 0 && exit != 1) fail();
    return 0;
}
