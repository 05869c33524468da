#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace base {

// A violated invariant: an impossible state or a table that breaks its own rules. Carries a fixed
// message. Host-facing entry points catch it; nothing on the audio path throws it.
class Invariant : public std::logic_error {
public:
    explicit Invariant(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] inline void stop(std::string_view message) { throw Invariant(std::string(message)); }

}  // namespace base
