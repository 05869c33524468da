#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The memory behind a pixmap. Large buffers come straight from the kernel, aligned to and advised
// for huge pages: a fresh editor frame or decoded faceplate is then touched with a handful of page
// faults instead of one per 4 KiB, which dominated opening a large editor window. Such memory is
// zero when mapped, so it needs no fill. Smaller buffers live on the heap.
namespace raster {

class PixelBytes {
public:
    // Buffers from this size on are mapped.
    static constexpr std::size_t MAPPED_FROM = std::size_t{2} << 20;

    PixelBytes() noexcept = default;
    // `size` zero bytes.
    explicit PixelBytes(std::size_t size);
    // Takes over a heap buffer.
    explicit PixelBytes(std::vector<std::uint8_t> bytes) noexcept;
    PixelBytes(const PixelBytes& other);
    PixelBytes& operator=(const PixelBytes& other);
    PixelBytes(PixelBytes&& other) noexcept;
    PixelBytes& operator=(PixelBytes&& other) noexcept;
    ~PixelBytes();

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
    // Whether the bytes are a mapping of their own (for tests).
    bool mapped() const noexcept { return mapped_len_ != 0; }

private:
    void release() noexcept;

    std::vector<std::uint8_t> heap_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_len_ = 0;  // 0: the bytes are heap_'s
};

}  // namespace raster
