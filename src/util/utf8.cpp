/*
 * Decodes, checks, writes and lower-cases UTF-8. Every reader goes through detail::decodeOne. It
 * checks the lead byte and then the allowed range of each following byte, so overlong forms,
 * surrogates and values above U+10FFFF become U+FFFD, and the scan resumes at the byte that broke
 * the sequence. codePointCount, decodeUtf8Replacing and utf8Lower walk the text with
 * forEachCodePoint, and the last two write each code point back through appendUtf8.
 */
#include "util/utf8.h"

namespace qvx {
namespace detail {

std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t value;
    // E0 needs A0 or above and F0 needs 90 or above, which rules out overlong forms. ED stops at
    // 9F, and F4 stops at 8F so nothing exceeds U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5 to FF and lone continuation bytes are never lead bytes, so each one costs a
        // single byte.
        cp = kReplacementCharacter;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            cp = kReplacementCharacter;
            return k;
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            cp = kReplacementCharacter;
            // The offending byte is not consumed and is read again as the next lead, so E2 41
            // gives U+FFFD and then 'A'.
            return k;
        }
        // For C3 A9, value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return len;
}

}  // namespace detail

namespace {

// The lower-case partner of the letters a name in a European language may plausibly hold.
char32_t lowerCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // In these blocks the capitals sit at even code points with the small letter one above, so
    // U+0100 becomes U+0101.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0 ? c + 1 : c;
    // Here the capitals are odd, so U+0139 becomes U+013A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    // U+03A2 is unassigned and is left alone.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c == 0x1E9E) return 0xDF;
    return c;
}

}  // namespace

std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    forEachCodePoint(s, [&n](char32_t) { ++n; });
    return n;
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const std::size_t n = detail::decodeOne(s, i, cp);
        if (cp == kReplacementCharacter) {
            // A genuine U+FFFD is three bytes EF BF BD; anything else is an invalid subpart.
            if (!(n == 3 && s.compare(i, 3, "\xEF\xBF\xBD") == 0)) return false;
        }
        i += n;
    }
    return true;
}

std::string decodeUtf8Replacing(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    forEachCodePoint(s, [&out](char32_t cp) { appendUtf8(out, cp); });
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8Lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Invalid bytes come out as EF BF BD, and the output length can differ from the input: U+1E9E
    // takes three bytes, and its result U+00DF takes two.
    forEachCodePoint(s, [&out](char32_t cp) { appendUtf8(out, lowerCase(cp)); });
    return out;
}

}  // namespace qvx
