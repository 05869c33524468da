/*
 * Owns a zeroed pixel buffer. Sizes from MAPPED_FROM up come from an anonymous mapping aligned to
 * a huge page; smaller sizes, or a failed mapping, come from heap_. A non-zero mapped_len_ marks
 * the mapped kind, and release frees the storage by it. Copies allocate their own zeroed storage
 * by size and copy the bytes; moves hand over the storage and leave the source empty.
 */
#include "platform/raster/pixel_bytes.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace raster {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// A zeroed mapping of at least `size` bytes starting on a huge-page boundary, or null; `len` is
// set to its length.
std::uint8_t* map_aligned(std::size_t size, std::size_t& len) noexcept {
    // The size is rounded up to whole huge pages, so 3 MiB gives 4 MiB; one page more is mapped so
    // that an aligned start lies inside.
    len = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* raw = mmap(nullptr, len + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    // The extra page splits into a head and a tail: if the mapping starts 0.5 MiB past a boundary,
    // 1.5 MiB is unmapped before it and 0.5 MiB after.
    const std::size_t head = aligned - start;
    if (head != 0) munmap(raw, head);
    if (HUGE_PAGE - head != 0) munmap(reinterpret_cast<void*>(aligned + len), HUGE_PAGE - head);
    auto* p = reinterpret_cast<std::uint8_t*>(aligned);
    // Only advice: without transparent huge pages the mapping works with small pages.
    (void)madvise(p, len, MADV_HUGEPAGE);
    return p;
}

}  // namespace

PixelBytes::PixelBytes(std::size_t size) {
    if (size >= MAPPED_FROM) {
        std::size_t len = 0;
        if (std::uint8_t* p = map_aligned(size, len)) {
            data_ = p;
            size_ = size;
            mapped_len_ = len;
            return;
        }
    }
    heap_.assign(size, 0);
    data_ = heap_.data();
    size_ = size;
}

PixelBytes::PixelBytes(std::vector<std::uint8_t> bytes) noexcept
    : heap_(std::move(bytes)), data_(heap_.data()), size_(heap_.size()) {}

PixelBytes::PixelBytes(const PixelBytes& other) : PixelBytes(other.size_) {
    // The guard skips memcpy on the possibly null data_ of an empty buffer.
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

PixelBytes& PixelBytes::operator=(const PixelBytes& other) {
    if (this != &other) *this = PixelBytes(other);
    return *this;
}

PixelBytes::PixelBytes(PixelBytes&& other) noexcept
    : heap_(std::move(other.heap_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_len_(std::exchange(other.mapped_len_, 0)) {
    other.heap_.clear();
}

PixelBytes& PixelBytes::operator=(PixelBytes&& other) noexcept {
    if (this == &other) return *this;
    // The current storage is freed first, or a mapping would leak.
    release();
    heap_ = std::move(other.heap_);
    other.heap_.clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_len_ = std::exchange(other.mapped_len_, 0);
    return *this;
}

PixelBytes::~PixelBytes() { release(); }

void PixelBytes::release() noexcept {
    if (mapped_len_ != 0) munmap(data_, mapped_len_);
    // Assigning an empty vector frees its memory, where clear would keep the capacity.
    heap_ = {};
    data_ = nullptr;
    size_ = 0;
    mapped_len_ = 0;
}

}  // namespace raster
