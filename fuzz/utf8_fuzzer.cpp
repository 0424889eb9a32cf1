// The UTF-8 checks against a validator written from the table of well-formed byte sequences.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

// Walks the text one sequence at a time. The lead byte picks the length n and the allowed range of
// the second byte, and the remaining bytes must be continuation bytes 0x80..0xBF. E0 A0 80 passes,
// while the overlong E0 80 80 fails because 0x80 is below lo.
bool wellFormed(std::string_view s) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto within = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b0 = at(i);
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 <= 0x7F) n = 1;
        else if (within(b0, 0xC2, 0xDF)) n = 2;
        else if (b0 == 0xE0) n = 3, lo = 0xA0;
        else if (within(b0, 0xE1, 0xEC) || within(b0, 0xEE, 0xEF)) n = 3;
        else if (b0 == 0xED) n = 3, hi = 0x9F;
        else if (b0 == 0xF0) n = 4, lo = 0x90;
        else if (within(b0, 0xF1, 0xF3)) n = 4;
        else if (b0 == 0xF4) n = 4, hi = 0x8F;
        else return false;
        // A sequence cut off by the end of the text is ill-formed, such as a lone C3 as the last
        // byte.
        if (i + n > s.size()) return false;
        if (n > 1 && !within(at(i + 1), lo, hi)) return false;
        for (std::size_t k = 2; k < n; ++k)
            if (!within(at(i + k), 0x80, 0xBF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s = qvx::fuzz::asText(data, size);
    const bool valid = qvx::isValidUtf8(s);
    QVX_FUZZ_CHECK(valid == wellFormed(s));

    const std::string decoded = qvx::decodeUtf8Replacing(s);
    QVX_FUZZ_CHECK(wellFormed(decoded));
    QVX_FUZZ_CHECK(qvx::isValidUtf8(decoded));
    // The replacing decode leaves the text unchanged exactly when it was already valid, so any
    // replacement must change it.
    QVX_FUZZ_CHECK((decoded == s) == valid);
    // Replacing is done once and for all.
    QVX_FUZZ_CHECK(qvx::decodeUtf8Replacing(decoded) == decoded);

    std::size_t codePoints = 0;
    qvx::forEachCodePoint(s, [&codePoints](char32_t cp) {
        QVX_FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
        ++codePoints;
    });
    // Each code point takes at least one byte, so the count cannot exceed the byte count.
    QVX_FUZZ_CHECK(codePoints <= s.size());

    // Lower case maps code point to code point, to well-formed text, once and for all.
    const std::string lowered = qvx::utf8Lower(s);
    QVX_FUZZ_CHECK(wellFormed(lowered));
    // Lowering keeps the number of code points, so it maps one code point to one, even where the
    // byte length changes.
    QVX_FUZZ_CHECK(qvx::codePointCount(lowered) == codePoints);
    QVX_FUZZ_CHECK(qvx::utf8Lower(lowered) == lowered);
    return 0;
}
