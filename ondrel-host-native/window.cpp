#include "ondrel-host-native/window.h"

#include "ondrel-host-native/messages.h"

namespace ondrel_host_native::window {

// No window shell builds the editor on the opening thread yet, so the window builder never finds
// its hand-off and opening fails with the builder's message.
OpenResult open_embedded(unsigned long /*parent*/, const WindowOptions& /*options*/,
                         base::Shared<ondrel::editor::EditorState> /*state*/) {
    return std::string(messages::BUILDER_ON_OTHER_THREAD);
}

}  // namespace ondrel_host_native::window
