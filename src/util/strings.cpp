/*
 * Byte-level text helpers: replacing substrings, testing prefixes and contents, reading yes/no
 * answers, changing ASCII case and quoting lists of names; isYes differs from isExplicitYes only
 * for an empty answer.
 */
#include "util/strings.h"

#include <algorithm>
#include <cctype>

namespace qvx {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving pos forward, so the text comes
    // back unchanged.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        // Scanning resumes after the whole match, so "aaa" with "aa" replaced by "X" gives "Xa".
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isYes(std::string_view answer) { return answer.empty() || isExplicitYes(answer); }

bool isExplicitYes(std::string_view answer) {
    if (answer.empty()) return false;
    const char c = answer.front();
    return c == 'j' || c == 'J' || c == 'y' || c == 'Y';
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char so bytes of 0x80 and above reach std::tolower as 128 to 255
    // and never as negative values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    // Only the first name gets no separator: {"a", "b"} gives 'a', 'b', and an empty vector gives
    // an empty string.
    for (const auto& name : names) text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

}  // namespace qvx
