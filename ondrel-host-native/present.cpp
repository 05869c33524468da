#include "ondrel-host-native/present.h"

#include <algorithm>

#include "base/invariant.h"

namespace ondrel_host_native::present::soft {
namespace {

void convert_rows(::raster::PixmapRef frame, const x11_shell::Buffer& buffer, std::uint32_t x, std::uint32_t y,
                  std::uint32_t w, std::uint32_t h) {
    const auto src = frame.data();
    for (std::uint32_t row = y; row < y + h; ++row) {
        const std::uint8_t* s = src.data() + (std::size_t{row} * frame.width() + x) * 4;
        std::uint32_t* d = buffer.pixels.data() + std::size_t{row} * buffer.width + x;
        for (std::uint32_t i = 0; i < w; ++i, s += 4)
            d[i] = (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | std::uint32_t{s[2]};
    }
}

}  // namespace

std::variant<Presenter, std::string> Presenter::make(const x11_shell::Handles& handles) {
    auto surface = x11_shell::make_surface(handles);
    if (auto* err = std::get_if<std::string>(&surface)) return std::move(*err);
    return Presenter(std::move(std::get<std::unique_ptr<x11_shell::Surface>>(surface)));
}

std::variant<bool, std::string> Presenter::present(::raster::PixmapRef frame,
                                                   std::span<const ondrel_core::geom::IRect> damage, bool whole_frame,
                                                   bool window_damaged) {
    auto got = surface_->buffer();
    if (auto* err = std::get_if<std::string>(&got)) return std::move(*err);
    const auto& buffer = std::get<x11_shell::Buffer>(got);
    if (buffer.width != frame.width() || buffer.height != frame.height())
        base::stop("the frame and the window surface differ in size");
    const x11_shell::Damage all{0, 0, static_cast<std::int32_t>(buffer.width),
                                static_cast<std::int32_t>(buffer.height)};
    if (whole_frame || damage.empty() || buffer.age == 0) {
        convert_rows(frame, buffer, 0, 0, buffer.width, buffer.height);
        if (auto err = surface_->present({&all, 1})) return std::move(*err);
        return true;
    }
    list_.clear();
    for (const auto& r : damage) {
        const bool inside = r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 &&
                            std::int64_t{r.x} + r.w <= std::int64_t{buffer.width} &&
                            std::int64_t{r.y} + r.h <= std::int64_t{buffer.height};
        if (!inside) base::stop("a damage rectangle lies outside the frame");
        convert_rows(frame, buffer, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                     static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h));
        if (r.w > 0 && r.h > 0) list_.push_back({r.x, r.y, r.w, r.h});
    }
    // The buffer holds every earlier frame's pixels, so presenting the whole surface is current.
    if (auto err = window_damaged ? surface_->present({&all, 1}) : surface_->present(list_)) return std::move(*err);
    return false;
}

}  // namespace ondrel_host_native::present::soft
