#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/vst3/abi.h"

// SHA-1 and name-based UUIDs (version 5), which give every CLAP plug-in id a stable VST3 class id.
// Pure functions; any thread.
namespace vst3_face {

using Sha1Digest = std::array<std::uint8_t, 20>;

// Incremental SHA-1 over any number of pieces.
class Sha1 {
public:
    void update(std::span<const std::uint8_t> bytes) noexcept;
    Sha1Digest finish() noexcept;  // the object is spent afterwards

private:
    std::uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint8_t block_[64] = {};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;  // bytes
};

Sha1Digest sha1(std::span<const std::uint8_t> bytes) noexcept;

// The DNS name space 6ba7b810-9dad-11d1-80b4-00c04fd430c8.
constexpr Iid UUID_DNS_NAMESPACE = make_iid(0x6ba7b810, 0x9dad11d1, 0x80b400c0, 0x4fd430c8);

// SHA-1 of the name space's 16 bytes followed by the name's bytes, cut to 16 bytes, with the
// version nibble set to 5 and the variant bits to 10.
Iid uuid_v5(const Iid& name_space, std::string_view name) noexcept;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case hexadecimal.
std::string uuid_text(const Iid& id);

}  // namespace vst3_face
