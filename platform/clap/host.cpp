/*
 * Writes log lines for the plug-in. Text is copied into a fixed 1024-byte stack buffer, then
 * handed to the host's log extension when the host offers one, and to stderr otherwise.
 * log_failure composes "<what>: <message>" in the same bounded way, without allocating.
 */
#include "platform/clap/host.h"

#include <cstdio>
#include <cstring>

#include "platform/clap/strings.h"

namespace clap_abi {
namespace {

constexpr std::size_t LINE_CAPACITY = 1024;

// Appends `text` to the zero-terminated line in `buf`, cut on a character boundary.
void append(char (&buf)[LINE_CAPACITY], std::size_t& used, std::string_view text) noexcept {
    const std::size_t room = LINE_CAPACITY - used;
    (void)write_cstr(text, buf + used, room);
    // used advances by the length actually written, which is less than the text's length when
    // write_cstr had to cut it.
    used += std::strlen(buf + used);
}

}  // namespace

void log(const clap_host* host, clap_log_severity severity, std::string_view text) noexcept {
    char line[LINE_CAPACITY];
    (void)write_cstr(text, line, LINE_CAPACITY);
    if (const auto* ext = host_extension<clap_host_log>(host, CLAP_EXT_LOG); ext != nullptr && ext->log != nullptr) {
        ext->log(host, severity, line);
        return;
    }
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

void log_failure(const clap_host* host, const char* what, const char* message) noexcept {
    char line[LINE_CAPACITY];
    line[0] = '\0';
    std::size_t used = 0;
    append(line, used, what != nullptr ? what : "");
    append(line, used, ": ");
    append(line, used, message != nullptr ? message : "");
    log(host, CLAP_LOG_ERROR, std::string_view(line, used));
}

}  // namespace clap_abi
