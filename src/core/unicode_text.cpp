/*
 * Repairs bytes into well-formed UTF-8 and splits or collapses text at Unicode white space. The
 * splitter decodes one code point at a time and relies on well-formed input, so outside bytes need
 * to pass through utf8_lossy first. Collapsing builds on the splitter, whose pieces are views into
 * the caller's text and stay valid only as long as it does.
 */
#include "core/unicode_text.hpp"

#include <cstdint>

namespace orvane::net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length and value of the code point at `i` of well-formed UTF-8.
char32_t decode_at(std::string_view s, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    const uint8_t b0 = byte(0);
    // ASCII stands for itself. A lead byte at the very end is also taken as one byte, which keeps
    // the reads inside the text.
    if (b0 < 0x80 || i + 1 >= s.size()) {
        length = 1;
        return b0;
    }
    if (b0 < 0xE0) {
        length = 2;
        // For C3 A9 this is 0x03 << 6 | 0x29, which is 0xE9.
        return (char32_t{b0} & 0x1F) << 6 | (byte(1) & 0x3F);
    }
    if (b0 < 0xF0 && i + 2 < s.size()) {
        length = 3;
        return (char32_t{b0} & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    }
    if (i + 3 < s.size()) {
        length = 4;
        return (char32_t{b0} & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 |
               char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
    length = 1;
    return b0;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        if (b0 < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        int need = 0;
        // The bounds for the second byte, narrowed below for some lead bytes; later bytes may be
        // anything from 80 to BF.
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        } else {
            // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each is replaced on its own.
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int k = 0;
        for (; k < need && j < s.size(); ++k, ++j) {
            const auto c = static_cast<uint8_t>(s[j]);
            const bool fits = k == 0 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!fits) {
                break;
            }
        }
        // E2 82 41 stops at 41 with k at 1: the first two bytes become one replacement, and 41 is
        // then copied as "A".
        if (k == need) {
            out.append(s.substr(i, j - i));
        } else {
            out += kReplacement;  // the offending byte starts the next sequence
        }
        i = j;
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range stops before U+200B, the zero width space, which lacks the property.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    // npos means that no piece is open.
    size_t start = std::string_view::npos;
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 1;
        const char32_t c = decode_at(text, i, length);
        if (is_unicode_white_space(c)) {
            if (start != std::string_view::npos) {
                pieces.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = i;
        }
        // Steps over the whole code point: U+3000, for one, takes three bytes.
        i += length;
    }
    // Text that does not end in white space leaves its last piece open.
    if (start != std::string_view::npos) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

std::string collapse_unicode_white_space(std::string_view text) {
    std::string out;
    for (const auto piece : split_unicode_white_space(text)) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(piece);
    }
    return out;
}

}  // namespace orvane::net
