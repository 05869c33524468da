#include "platform/raster/png.h"

#include <png.h>

#include "platform/raster/messages.h"

namespace raster {

PngDecoded decode_png(std::span<const std::uint8_t> bytes) {
    PngDecoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        out.error = image.message[0] != '\0' ? image.message : std::string(messages::PNG_UNKNOWN);
        png_image_free(&image);
        return out;
    }
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        out.error = messages::PNG_EMPTY_IMAGE;
        return out;
    }
    if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
        png_image_free(&image);
        out.error = messages::PNG_TOO_LARGE;
        return out;
    }
    image.format = PNG_FORMAT_RGBA;
    // Decoded straight into the pixmap's own memory.
    auto pixmap = Pixmap::make(image.width, image.height);
    if (!pixmap) {
        png_image_free(&image);
        out.error = messages::PNG_TOO_LARGE;
        return out;
    }
    const std::span<std::uint8_t> pixels = pixmap->data_mut();
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        out.error = image.message[0] != '\0' ? image.message : std::string(messages::PNG_UNKNOWN);
        png_image_free(&image);
        return out;
    }
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * a + 127) / 255);
        }
    }
    out.pixmap = std::move(pixmap);
    return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(PixmapRef pixmap) {
    std::vector<std::uint8_t> straight(pixmap.data().begin(), pixmap.data().end());
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned v = a == 0 ? 0 : (straight[i + c] * 255u + a / 2) / a;
            straight[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pixmap.width();
    image.height = pixmap.height();
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

}  // namespace raster
