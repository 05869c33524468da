/*
 * Computes SHA-1 by buffering input into 64-byte blocks, which sha1_block folds into the five-word
 * state h_; finish then pads the message and appends its bit length. sha1 runs one Sha1 over a
 * single span. uuid_v5 hashes a name space's 16 bytes followed by a name, keeps the first 16
 * digest bytes and stamps the version and variant bits into them. uuid_text prints those 16 bytes
 * as hex groups. A Sha1 takes all its update calls before a single finish, and finish feeds its
 * padding back through update.
 */
#include "platform/vst3/uuid.h"

#include <cstring>

namespace vst3_face {
namespace {

// Rotates left by s bits; the callers pass only 1, 5 and 30.
constexpr std::uint32_t rotl(std::uint32_t v, int s) noexcept { return (v << s) | (v >> (32 - s)); }

// Folds one 64-byte block into h. The 16 big-endian words are expanded to 80, then 80 rounds run
// in four groups of 20, each group with its own mixing function and round constant. The five
// working words are added back into h at the end.
void sha1_block(std::uint32_t h[5], const std::uint8_t* block) noexcept {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    // Each later word is the XOR of four earlier ones rotated by one, so w[16] mixes w[13], w[8],
    // w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void Sha1::update(std::span<const std::uint8_t> bytes) noexcept {
    // Padding that finish feeds through here also adds to length_, which is why finish reads the
    // length before padding.
    length_ += bytes.size();
    for (std::uint8_t b : bytes) {
        block_[fill_++] = b;
        if (fill_ == 64) {
            sha1_block(h_, block_);
            fill_ = 0;
        }
    }
}

Sha1Digest Sha1::finish() noexcept {
    // Read before any padding goes in; a 3-byte message gives 24 bits here.
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t marker = 0x80;
    update({&marker, 1});
    const std::uint8_t zero = 0;
    while (fill_ != 56) update({&zero, 1});
    std::uint8_t len[8];
    // The length goes in big-endian, and this update completes the last block.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(len);
    Sha1Digest out{};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            out[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * b));
    return out;
}

Sha1Digest sha1(std::span<const std::uint8_t> bytes) noexcept {
    Sha1 s;
    s.update(bytes);
    return s.finish();
}

Iid uuid_v5(const Iid& name_space, std::string_view name) noexcept {
    Sha1 s;
    s.update(name_space.bytes);
    s.update({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    const Sha1Digest digest = s.finish();
    Iid id{};
    // Keeps the first 16 of the 20 digest bytes.
    std::memcpy(id.bytes.data(), digest.data(), 16);
    // The high nibble of byte 6 becomes 5, and the top two bits of byte 8 become 10.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x50);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::string uuid_text(const Iid& id) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits: 32 hex digits plus
        // 4 dashes fill the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(HEX[id.bytes[i] >> 4]);
        out.push_back(HEX[id.bytes[i] & 15]);
    }
    return out;
}

}  // namespace vst3_face
