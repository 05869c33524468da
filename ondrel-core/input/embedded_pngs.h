#pragma once
#include <cstdint>
#include <span>
#include <string_view>

// Constant descriptions of the editor's artwork: one image at a few scales, each variant either
// PNG bytes compiled into the program or the name of an asset in the per-thread registry. Plain
// static data with no dependencies, so layout tables can hold it.
namespace ondrel_core::raster {

enum class PngSourceKind : std::uint8_t { Embedded, Assets };

struct PngVariant {
    float scale = 1.0f;
    std::span<const std::uint8_t> png{};  // the bytes, for an embedded source
    std::string_view asset{};             // the asset's name, for a named-asset source
};

struct EmbeddedPngs {
    PngSourceKind kind = PngSourceKind::Embedded;
    std::span<const PngVariant> variants{};  // in the order given; the first wins among equals
    float width = 0.0f;                      // logical size
    float height = 0.0f;
};

}  // namespace ondrel_core::raster
