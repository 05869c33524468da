#pragma once
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "ondrel-core/input/geom.h"
#include "platform/raster/pixmap.h"
#include "platform/x11/surface.h"

// The editor's RGBA frame into the window's 0x00RRGGBB surface, only the damaged rectangles while
// the surface keeps its previous content.
namespace ondrel_host_native::present::soft {

class Presenter {
public:
    explicit Presenter(std::unique_ptr<x11_shell::Surface> surface) noexcept : surface_(std::move(surface)) {}

    static std::variant<Presenter, std::string> make(const x11_shell::Handles& handles);

    x11_shell::Error resize(std::uint32_t width, std::uint32_t height) { return surface_->resize(width, height); }

    // Whether the whole frame was presented, or the surface's error.
    std::variant<bool, std::string> present(::raster::PixmapRef frame, std::span<const ondrel_core::geom::IRect> damage,
                                            bool whole_frame, bool window_damaged);

    const x11_shell::Surface& surface() const noexcept { return *surface_; }

private:
    std::unique_ptr<x11_shell::Surface> surface_;
    std::vector<x11_shell::Damage> list_;
};

}  // namespace ondrel_host_native::present::soft
