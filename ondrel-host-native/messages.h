#pragma once

namespace ondrel_host_native::messages {

inline constexpr const char* BUILDER_ON_OTHER_THREAD =
    "ondrel: the window builder ran on another thread; embedded editors are not supported on this platform yet";

inline constexpr const char* STATE_BUSY = "the editor state is busy";
inline constexpr const char* NO_ARTWORK = "the editor has no faceplate artwork";
inline constexpr const char* INVALID_PARENT = "Invalid parent window handle: ";
inline constexpr const char* PARENT_ZERO = "the window id is 0";
inline constexpr const char* PARENT_TOO_WIDE = "the window id does not fit 32 bits";
inline constexpr const char* FRAME_1X1 = "1x1";
inline constexpr const char* NON_EMPTY_EDITOR = "non-empty editor";
// The file picked in an import or export dialog, as its failures name it.
inline constexpr const char* CHOSEN_FILE = "\u201c{}\u201d";

}  // namespace ondrel_host_native::messages
