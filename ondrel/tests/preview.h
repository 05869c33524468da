#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/raster/png.h"

// Writes a picture for looking at into previews/ under the test's working directory (the build
// tree), never into the sources. Returns the path written, empty when encoding failed.
namespace ondrel_test {

inline std::string write_preview(const std::string& name, const raster::PixmapRef& pixmap) {
    const auto png = raster::encode_png(pixmap);
    if (!png) return {};
    std::filesystem::create_directories("previews");
    const std::string path = "previews/" + name + ".png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                 static_cast<std::streamsize>(png->size()));
    return std::filesystem::absolute(path).string();
}

}  // namespace ondrel_test
