#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "platform/x11/shell.h"

// A software frame buffer on an X11 window: 0x00RRGGBB pixels, presented with damage rectangles
// through MIT-SHM, or through plain image requests when the server refuses shared memory (as a
// remote display does).
namespace x11_shell {

struct Damage {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Buffer {
    std::span<std::uint32_t> pixels;  // width × height, rows without gaps
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 0 when the previous content is lost (after a resize); otherwise it is the last presented frame.
    std::uint32_t age = 0;
};

class Surface {
public:
    virtual ~Surface() = default;
    // Both sides at least 1.
    virtual Error resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::variant<Buffer, std::string> buffer() = 0;
    // Rectangles are clipped to the buffer.
    virtual Error present(std::span<const Damage> damage) = 0;
};

enum class Transport : std::uint8_t { Auto, PlainRequests };

std::variant<std::unique_ptr<Surface>, std::string> make_surface(const Handles& handles,
                                                                 Transport transport = Transport::Auto);

// Whether a surface made by make_surface uses shared memory at the moment (for tests and benchmarks).
bool uses_shared_memory(const Surface& surface) noexcept;

}  // namespace x11_shell
