#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The per-thread asset registry: images that are named instead of embedded, wanted by the rasters
// that would draw them and delivered later by whoever loads them. Created empty on first use on each
// thread; a raster used on another thread sees that thread's (empty) registry.
namespace ondrel_core::assets {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Adds the name to the wanted list unless it was wanted before.
void want(std::string_view name);
std::optional<Bytes> get(std::string_view name);
// Moves on whenever an asset arrives; a stand-in made at an older generation is stale.
std::uint64_t generation() noexcept;

// The loader's side: stores the bytes under the name and advances the generation.
void put(std::string_view name, std::vector<std::uint8_t> bytes);
// Names in the order they were first wanted.
const std::vector<std::string>& wanted();

}  // namespace ondrel_core::assets
