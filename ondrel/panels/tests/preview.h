#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/raster/png.h"

// Writes a picture for looking at into previews/ beside the test binary (the build tree, whatever
// the working directory), never into the sources. Returns the path written, empty when encoding
// failed.
namespace ondrel_test {

inline std::string write_preview(const std::string& name, const raster::PixmapRef& pixmap) {
    const auto png = raster::encode_png(pixmap);
    if (!png) return {};
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "previews";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return path.string();
}

}  // namespace ondrel_test
