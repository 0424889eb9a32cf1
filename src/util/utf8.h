#pragma once
#include <string>
#include <string_view>

namespace qvx {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Calls f for each code point of s. A byte sequence that is not well-formed UTF-8 yields one
// U+FFFD per maximal invalid subpart, as decoders with replacement do.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f);

bool isValidUtf8(std::string_view s);

// The number of code points (an invalid subpart counts as one, as forEachCodePoint yields it).
std::size_t codePointCount(std::string_view s);

// s with every invalid sequence replaced by U+FFFD.
std::string decodeUtf8Replacing(std::string_view s);

void appendUtf8(std::string& out, char32_t cp);

// s with the capital letters of the European alphabets (Latin, Greek, Cyrillic) in lower case,
// code point by code point; other code points stay as they are, invalid sequences become U+FFFD.
std::string utf8Lower(std::string_view s);

namespace detail {
// Decodes one code point at s[i]; returns the number of bytes consumed (at least 1) and sets cp,
// or sets cp to U+FFFD for an invalid subpart.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp);
}  // namespace detail

template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        i += detail::decodeOne(s, i, cp);
        f(cp);
    }
}

}  // namespace qvx
