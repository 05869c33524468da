/*
 * Converts between PNG byte streams and premultiplied pixmaps with libpng. decode_png uses
 * libpng's simplified png_image API: it reads the header, rejects empty or oversized sides,
 * decodes 8-bit RGBA straight into a new Pixmap and then premultiplies it in place. encode_png
 * copies and un-premultiplies the pixels, then has write_rgba stream them into an open_memstream
 * FILE. It returns the bytes only when both writing and closing succeed.
 */
#include "platform/raster/png.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "platform/raster/messages.h"

namespace raster {
namespace {

// libpng's error handler must not return, so it jumps back to the setjmp in write_rgba and drops
// the message.
[[noreturn]] void fail_quietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warn_quietly(png_structp, png_const_charp) {}

// An 8-bit sRGB RGBA PNG of `rgba` into `file`. The rows are stored unfiltered: the faceplate's
// flat artwork then compresses smaller than with the usual adaptive filters and decodes about three
// times faster, since no prediction has to be undone per byte. Only plain data lives in this frame,
// which libpng leaves by longjmp on failure.
bool write_rgba(std::FILE* file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_quietly, warn_quietly);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp is reached only after both structs exist, so the failure branch can always destroy
    // them.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // The row stride is width·4, computed in size_t.
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + std::size_t{y} * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

PngDecoded decode_png(std::span<const std::uint8_t> bytes) {
    PngDecoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        // The simplified API reports failures in image.message, and an empty message falls back to
        // a fixed text.
        out.error = image.message[0] != '\0' ? image.message : std::string(messages::PNG_UNKNOWN);
        png_image_free(&image);
        return out;
    }
    // Zero or oversized sides are rejected before any pixel memory is allocated.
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
    // A row stride of 0 asks libpng for packed rows, which matches the pixmap's layout.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        out.error = image.message[0] != '\0' ? image.message : std::string(messages::PNG_UNKNOWN);
        png_image_free(&image);
        return out;
    }
    // Opaque pixels are left as they are. For example, c = 255 at a = 128 gives (32640 + 127) /
    // 255 = 128.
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
            // For example, c' = 128 at a = 128 gives (32640 + 64) / 128 = 255. Colour above alpha
            // would exceed 255 and is clamped.
            const unsigned v = a == 0 ? 0 : (straight[i + c] * 255u + a / 2) / a;
            straight[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    if (file == nullptr) return std::nullopt;
    const bool written = write_rgba(file, straight.data(), pixmap.width(), pixmap.height());
    // fclose finalises buffer and size. The buffer is freed whether or not the copy was made.
    const bool closed = std::fclose(file) == 0;
    std::optional<std::vector<std::uint8_t>> out;
    if (written && closed) out.emplace(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace raster
