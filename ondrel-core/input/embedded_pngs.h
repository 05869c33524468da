#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Constant description of one piece of artwork stored as PNG at a few scales (the faceplate, a
// page image, a skin frame). Plain static data; decoding and caching live with the rasters.
namespace ondrel_core::raster {

struct PngVariant {
    float scale = 1.0f;
    std::span<const std::uint8_t> bytes{};  // embedded PNG bytes (embedded sources)
    std::string_view asset{};               // asset name (named-asset sources)
};

struct EmbeddedPngs {
    enum class Source : std::uint8_t { Embedded, Assets };
    Source source = Source::Embedded;
    std::span<const PngVariant> variants{};
    float width = 0.0f;  // logical size
    float height = 0.0f;

    std::vector<float> scales() const {
        std::vector<float> out;
        out.reserve(variants.size());
        for (const auto& v : variants) out.push_back(v.scale);
        return out;
    }
};

}  // namespace ondrel_core::raster
