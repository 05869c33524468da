#include "platform/clap/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace clap_abi {
namespace {

constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;

}  // namespace

// The buffer grows geometrically and the stream reads straight into its free room, so a stream
// that hands its bytes over one at a time costs each byte once, not a copy of all before it.
ReadStatus read_all(const clap_istream* stream, std::vector<std::uint8_t>& out, std::size_t cap) {
    out.clear();
    if (stream == nullptr || stream->read == nullptr) return ReadStatus::Failed;
    // One byte beyond the cap tells a stream of exactly `cap` bytes from a longer one.
    const std::size_t limit = cap < SIZE_MAX ? cap + 1 : cap;
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(std::min(limit, std::max(READ_CHUNK, 2 * out.size())));
        const std::size_t want = out.size() - used;
        const std::int64_t got = stream->read(stream, out.data() + used, want);
        if (got < 0 || static_cast<std::uint64_t>(got) > want) {
            out.resize(used);
            return ReadStatus::Failed;
        }
        if (got == 0) {
            out.resize(used);
            return ReadStatus::Ok;
        }
        used += static_cast<std::size_t>(got);
        if (used > cap) {
            out.resize(cap);
            return ReadStatus::TooLarge;
        }
    }
}

bool write_all(const clap_ostream* stream, std::span<const std::uint8_t> bytes) noexcept {
    if (stream == nullptr || stream->write == nullptr) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t left = bytes.size() - done;
        const std::int64_t n = stream->write(stream, bytes.data() + done, left);
        // Zero would loop forever; more than asked means the host's count cannot be trusted.
        if (n <= 0 || static_cast<std::uint64_t>(n) > left) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ---- VectorOStream -------------------------------------------------------------------------------

VectorOStream::VectorOStream(std::size_t max_chunk) noexcept
    : stream_{.ctx = this, .write = &VectorOStream::write}, max_chunk_(max_chunk) {}

std::int64_t VectorOStream::write(const clap_ostream* stream, const void* buffer, std::uint64_t size) {
    if (stream == nullptr || buffer == nullptr) return -1;
    auto* self = static_cast<VectorOStream*>(stream->ctx);
    std::uint64_t n = size;
    if (self->max_chunk_ != 0) n = std::min<std::uint64_t>(n, self->max_chunk_);
    try {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        self->bytes_.insert(self->bytes_.end(), p, p + n);
    } catch (...) {
        return -1;
    }
    return static_cast<std::int64_t>(n);
}

// ---- BytesIStream --------------------------------------------------------------------------------

BytesIStream::BytesIStream(std::span<const std::uint8_t> bytes, std::size_t max_chunk) noexcept
    : stream_{.ctx = this, .read = &BytesIStream::read}, bytes_(bytes), max_chunk_(max_chunk) {}

std::int64_t BytesIStream::read(const clap_istream* stream, void* buffer, std::uint64_t size) {
    if (stream == nullptr || buffer == nullptr) return -1;
    auto* self = static_cast<BytesIStream*>(stream->ctx);
    std::uint64_t n = std::min<std::uint64_t>(size, self->bytes_.size() - self->pos_);
    if (self->max_chunk_ != 0) n = std::min<std::uint64_t>(n, self->max_chunk_);
    std::memcpy(buffer, self->bytes_.data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<std::int64_t>(n);
}

}  // namespace clap_abi
