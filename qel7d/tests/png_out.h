#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/raster/png.h"

// Writes a picture for a person to look at into the build folder.
inline void write_png(const raster::PixmapRef& pixmap, const std::string& name) {
    const std::filesystem::path dir = QEL7D_PNG_DIR;
    std::filesystem::create_directories(dir);
    const auto bytes = raster::encode_png(pixmap);
    if (!bytes) return;
    std::ofstream out(dir / (name + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}
