#pragma once
#include <optional>

#include "ondrel-core/input/input.h"
#include "platform/x11/shell.h"

// Shell events into the editor's raw input: positions into logical pixels, wheel into lines.
namespace ondrel_host_native::translate {

class Translator {
public:
    Translator(double position_scale, double wheel_scale) noexcept
        : position_scale_(position_scale), wheel_scale_(wheel_scale) {}

    // The UI scale and the shell's scale factor; the last pointer position is forgotten.
    void set_scales(double position_scale, double wheel_scale) noexcept {
        position_scale_ = position_scale;
        wheel_scale_ = wheel_scale;
        last_ = {-1.0f, -1.0f};
    }

    std::optional<ondrel_core::input::RawKind> translate(const x11_shell::Event& event);

private:
    double position_scale_;
    double wheel_scale_;
    ondrel_core::input::Point last_{-1.0f, -1.0f};
};

}  // namespace ondrel_host_native::translate
