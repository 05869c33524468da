/*
 * Converts texts for ABI fields between UTF-8 and UTF-16, and writes 8-bit fields through the CLAP
 * layer's C-string writer.
 */
#include "platform/vst3/text.h"

#include "base/text.h"
#include "platform/clap/strings.h"

namespace vst3_face {

void write_utf16(std::string_view utf8, TChar* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = base::decode_utf8(utf8, pos);
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        // One unit stays for the terminator: with capacity 8, "abcdef" plus a two-unit character
        // needs 8 units, more than 7, so it is cut.
        if (n + units > capacity - 1) break;
        if (units == 2) {
            const char32_t v = cp - 0x10000;
            out[n++] = static_cast<TChar>(0xD800 + (v >> 10));
            out[n++] = static_cast<TChar>(0xDC00 + (v & 0x3FF));
        } else {
            out[n++] = static_cast<TChar>(cp);
        }
    }
    out[n] = 0;
}

std::string from_utf16(const TChar* text, std::size_t max_units) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; i < max_units && text[i] != 0; ++i) {
        char32_t cp = text[i];
        // A high surrogate is combined only with a low one that follows within max_units;
        // otherwise it becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < max_units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        base::append_utf8(out, cp);
    }
    return out;
}

void write_utf8(std::string_view text, char* out, std::size_t capacity) noexcept {
    (void)clap_abi::write_cstr(text, out, capacity);
}

}  // namespace vst3_face
