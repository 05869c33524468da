/*
 * Holds the user-facing texts of the X11 shell as constants. The ones containing {} or {:#x} are
 * fmt format strings, filled by fmt::format with a parent id, an X error code, drop limits, a
 * count or a library error. LOG_PREFIX starts every line the shell writes to stderr.
 */
#pragma once

namespace x11_shell::messages {

inline constexpr const char* NO_LIBRARIES = "the X11 client libraries could not be loaded: {}";
inline constexpr const char* NO_DISPLAY = "could not connect to the X server";
// {:#x} prints the parent id in hexadecimal with a 0x prefix.
inline constexpr const char* NO_PARENT = "the parent window {:#x} does not exist";
inline constexpr const char* CREATE_FAILED = "could not create the editor window (X error {})";
inline constexpr const char* CONNECTION_LOST = "the X connection was lost";
inline constexpr const char* WINDOW_GONE = "the editor window no longer exists";
inline constexpr const char* BAD_SIZE = "window size out of range";
inline constexpr const char* UNSUPPORTED_VISUAL = "the window's visual is not 24-bit true colour";
inline constexpr const char* SURFACE_SIZE = "surface size out of range";
inline constexpr const char* NO_BUFFER = "the surface has no size yet";
inline constexpr const char* LOG_PREFIX = "x11_shell: ";
inline constexpr const char* DROP_TOO_LARGE = "refused a drop of more than {} items or {} bytes";
inline constexpr const char* DROP_NOT_FILES = "ignored {} dropped items that are not local files";

}  // namespace x11_shell::messages
