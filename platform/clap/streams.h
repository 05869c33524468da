#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clap/abi.h"

// Whole-buffer reads and writes over the host's state streams, and in-memory streams for the other
// side (a host, a wrapper, a test). Main thread; these allocate.
namespace clap_abi {

// Largest input read_all accepts unless told otherwise; far above any state we write.
constexpr std::size_t DEFAULT_READ_CAP = std::size_t{16} << 20;

enum class ReadStatus {
    Ok,
    Failed,    // no stream, a read error, or a read claiming more bytes than asked for
    TooLarge,  // the stream holds more than the cap
};

// Reads the stream to its end into `out` (replacing its content). The host may hand the bytes in
// pieces of any size. On failure `out` holds what was read so far.
[[nodiscard]] ReadStatus read_all(const clap_istream* stream, std::vector<std::uint8_t>& out,
                                  std::size_t cap = DEFAULT_READ_CAP);

// Writes every byte, continuing after partial writes. False when there is no stream, a write
// fails, writes nothing, or claims more than it was given.
[[nodiscard]] bool write_all(const clap_ostream* stream, std::span<const std::uint8_t> bytes) noexcept;

// A clap_ostream appending to a vector. `max_chunk` (0: no limit) caps each write, as a host
// with a small buffer would. Not copyable: the table points at this object.
class VectorOStream {
public:
    explicit VectorOStream(std::size_t max_chunk = 0) noexcept;
    VectorOStream(const VectorOStream&) = delete;
    VectorOStream& operator=(const VectorOStream&) = delete;

    const clap_ostream* stream() const noexcept { return &stream_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

private:
    static std::int64_t write(const clap_ostream* stream, const void* buffer, std::uint64_t size);

    clap_ostream stream_;
    std::vector<std::uint8_t> bytes_;
    std::size_t max_chunk_;
};

// A clap_istream over bytes the caller keeps alive. `max_chunk` (0: no limit) caps each read.
class BytesIStream {
public:
    explicit BytesIStream(std::span<const std::uint8_t> bytes, std::size_t max_chunk = 0) noexcept;
    BytesIStream(const BytesIStream&) = delete;
    BytesIStream& operator=(const BytesIStream&) = delete;

    const clap_istream* stream() const noexcept { return &stream_; }

private:
    static std::int64_t read(const clap_istream* stream, void* buffer, std::uint64_t size);

    clap_istream stream_;
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t max_chunk_;
};

}  // namespace clap_abi
