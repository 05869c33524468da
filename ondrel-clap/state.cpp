/*
 * Writes and reads the host-saved state blob. The layout is a 4-byte magic, a version, a count,
 * then (id, float bits) pairs, then a zoom float, then a count of length-prefixed UI text pairs,
 * all in little-endian 32- and 16-bit words. encode always writes the VERSION layout. decode
 * checks magic, version and length up front, maps each stored id to a table index through
 * ParamIds, and for version 3 hands the tail to decode_ui. A stored id that the current table
 * lacks is skipped rather than rejected.
 */
#include "ondrel-clap/state.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel-host-native/zoom.h"

namespace ondrel_clap::state {
namespace {

constexpr std::uint8_t MAGIC[4] = {'O', 'N', 'D', 'R'};
// The largest length a u16 prefix can hold.
constexpr std::size_t MAX_TEXT = 65535;

// Writes the low byte first to match the little-endian readers below, so 0x1234 becomes the bytes
// 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Callers must first confirm that four bytes exist at at, because span's operator[] is not
// bounds-checked.
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
    const std::string_view t = base::cut_utf8(s, MAX_TEXT);
    // The u16 cast only fits because t is no longer than MAX_TEXT.
    put_u16(out, static_cast<std::uint16_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
}

// Invalid sequences become U+FFFD.
std::string clean_utf8(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(raw.size());
    // The loop has no increment of its own, so i advances only inside decode_utf8.
    for (std::size_t i = 0; i < raw.size();) base::append_utf8(out, base::decode_utf8(raw, i));
    return out;
}

}  // namespace

std::string DecodeError::text() const {
    switch (kind) {
        case Kind::BadMagic: return "not ondrel state (bad magic)";
        case Kind::NewerVersion:
            return fmt::format("state version {} is newer than this build supports ({})", version, VERSION);
        case Kind::Truncated: return "state is truncated";
        case Kind::InvalidVersion: return fmt::format("state version {} is not a valid version", version);
    }
    // Reached only for a kind outside the listed enumerators.
    return {};
}

std::vector<std::uint8_t> encode(ondrel_model::param::ParamTable table, std::span<const float> values,
                                 const UiPairs& ui, float zoom) {
    // The constructor writes the magic first. reserve then covers the other four fixed words
    // (version, count, zoom and UI count, 16 bytes, for 20 with the magic) plus 8 bytes per
    // parameter.
    std::vector<std::uint8_t> out(std::begin(MAGIC), std::end(MAGIC));
    out.reserve(20 + 8 * table.size());
    put_u32(out, VERSION);
    put_u32(out, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        put_u32(out, table[i].id);
        // If values is shorter than the table, the missing slots take each spec's default: a
        // 3-entry table with 2 values stores values[0], values[1] and the third spec's default.
        put_u32(out, std::bit_cast<std::uint32_t>(i < values.size() ? values[i] : table[i].default_value));
    }
    // Floats are stored as raw bit patterns, so NaN and infinity are written unchanged; decode
    // keeps the zoom only if it is finite.
    put_u32(out, std::bit_cast<std::uint32_t>(zoom));
    put_u32(out, static_cast<std::uint32_t>(ui.size()));
    for (const auto& [key, value] : ui) {
        put_text(out, key);
        put_text(out, value);
    }
    return out;
}

std::variant<DecodedState, DecodeError> decode(std::span<const std::uint8_t> b, const params::ParamIds& ids) {
    using K = DecodeError::Kind;
    // The magic is checked before any longer length, so a short blob that does not match reports
    // BadMagic rather than Truncated.
    if (b.size() < 4 || std::memcmp(b.data(), MAGIC, 4) != 0) return DecodeError{K::BadMagic};
    // The header of magic, version and count needs 12 bytes, so 11 bytes or fewer cannot hold it.
    if (b.size() <= 11) return DecodeError{K::Truncated};
    const std::uint32_t version = get_u32(b, 4);
    if (version > VERSION) return DecodeError{K::NewerVersion, version};
    if (version == 0) return DecodeError{K::InvalidVersion, version};
    // n is widened to 64 bits, so even the largest u32 count gives 8 * n of about 2^35, which
    // cannot overflow in the comparison below.
    const std::uint64_t n = get_u32(b, 8);
    const std::uint64_t zoom_bytes = version >= 2 ? 4 : 0;
    // The subtraction happens only after the size is known to be at least 12 + zoom_bytes, so it
    // cannot wrap: version 2 with n = 3 needs at least 12 + 4 + 24 = 40 bytes. decode_ui checks
    // the v3 UI section separately.
    if (b.size() < 12 + zoom_bytes || b.size() - 12 - zoom_bytes < 8 * n) return DecodeError{K::Truncated};

    DecodedState state;
    state.values.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 12 + 8 * i;
        // Pairs with ids unknown to the table are dropped, so values can end up with fewer than n
        // entries.
        if (const auto index = ids.index(get_u32(b, at)))
            state.values.emplace_back(*index, std::bit_cast<float>(get_u32(b, at + 4)));
    }
    const std::size_t after_pairs = static_cast<std::size_t>(12 + 8 * n);
    if (version >= 2) {
        const float zoom = std::bit_cast<float>(get_u32(b, after_pairs));
        // A non-finite zoom leaves zoom empty; a finite one is snapped by nearest_zoom.
        if (std::isfinite(zoom)) state.zoom = ondrel_host_native::zoom::nearest_zoom(zoom);
    }
    // Only version 3 carries UI pairs, so ui stays empty for versions 1 and 2 and any bytes after
    // their zoom are ignored; bytes after the v3 UI pairs are ignored too.
    if (version == 3) {
        auto ui = decode_ui(b, after_pairs + 4);
        if (auto* e = std::get_if<DecodeError>(&ui)) return *e;
        state.ui = std::move(std::get<UiPairs>(ui));
    }
    return state;
}

std::variant<UiPairs, DecodeError> decode_ui(std::span<const std::uint8_t> b, std::size_t at) {
    const DecodeError truncated{DecodeError::Kind::Truncated};
    // Testing at > size first keeps size - at from wrapping when the offset lies past the end of
    // the blob.
    if (at > b.size() || b.size() - at < 4) return truncated;
    const std::uint32_t m = get_u32(b, at);
    at += 4;
    UiPairs pairs;
    auto take_text = [&](std::string& out) {
        // Each length is checked against what is left, so a declared length past the end returns
        // false, and then Truncated, instead of reading out of range.
        if (b.size() - at < 2) return false;
        const std::size_t len = get_u16(b, at);
        at += 2;
        if (b.size() - at < len) return false;
        out = clean_utf8(b.subspan(at, len));
        at += len;
        return true;
    };
    // m comes straight from the blob and has no upper bound, so a huge m with few bytes fails at
    // the first text that runs short.
    for (std::uint32_t i = 0; i < m; ++i) {
        std::string key, value;
        if (!take_text(key) || !take_text(value)) return truncated;
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}

}  // namespace ondrel_clap::state
