#pragma once
#include <filesystem>

// Pictures of the three pages with every skinned control drawn at its parameter's default, for
// looking at the artwork before the editor exists. Writes preview_<page>_<scale>.png files.
namespace artwork {

void write_previews(const std::filesystem::path& dir);

}  // namespace artwork
