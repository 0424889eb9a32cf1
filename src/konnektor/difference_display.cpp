#include "konnektor/difference_display.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/json_text.h"
#include "util/secret_names.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::string_view kEllipsis = "…";

// Characters that take no room or look like a blank: they would hide a difference.
bool isInvisible(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD) return true;
    if (c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x17B4 || c == 0x17B5) return true;
    if ((c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
    if ((c >= 0x205F && c <= 0x206F) || c == 0x2800 || c == 0x3000 || c == 0x3164) return true;
    if ((c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8)) return true;
    return (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Characters that show as a blank.
bool isBlankLike(char32_t c) {
    return c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text as a reader sees it: every blank-like character a blank, every invisible one gone, no
// blanks at the end.
std::string asSeen(std::string_view text) {
    std::string seen;
    forEachCodePoint(text, [&seen](char32_t c) {
        if (isBlankLike(c)) seen += ' ';
        else if (!isInvisible(c)) appendUtf8(seen, c);
    });
    while (!seen.empty() && seen.back() == ' ') seen.pop_back();
    return seen;
}

void appendEscape(std::string& out, unsigned unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t c) {
    if (c > 0xFFFF) {
        const char32_t v = c - 0x10000;
        appendEscape(out, 0xD800 + (v >> 10));
        appendEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
        appendEscape(out, c);
    }
}

// A text as a JSON string in which every character shows; one that is no UTF-8 shows U+FFFD.
std::string visibleString(std::string_view text) {
    std::size_t visibleEnd = text.size();
    while (visibleEnd > 0 && text[visibleEnd - 1] == ' ') --visibleEnd;
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c;
        const std::size_t length = detail::decodeOne(text, at, c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if ((c == ' ' && at >= visibleEnd) || isInvisible(c)) appendEscaped(out, c);
        else if (c == kReplacementCharacter) appendUtf8(out, c);
        else out.append(text.substr(at, length));
        at += length;
    }
    return out + "\"";
}

// A piece of a shown text that is never split: one code point, or one escape of a JSON form
// ("\u200b", a surrogate pair, "\n").
std::vector<std::string_view> pieces(std::string_view text, bool json) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        if (json && text[at] == '\\' && at + 1 < text.size()) {
            length = text[at + 1] == 'u' && at + 6 <= text.size() ? 6 : 2;
            const bool highSurrogate = length == 6 && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
                                       std::string_view("89abAB").find(text[at + 3]) != std::string_view::npos;
            if (highSurrogate && at + 12 <= text.size() && text.substr(at + 6, 2) == "\\u") length = 12;
        } else {
            char32_t ignored;
            length = detail::decodeOne(text, at, ignored);
        }
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

// A piece's width in characters: its code points (one, or the escape's).
std::size_t widthOf(std::string_view piece) { return codePointCount(piece); }

std::string cutAt(const std::vector<std::string_view>& text, std::size_t firstDifference) {
    std::string out;
    std::size_t total = 0;
    for (const auto piece : text) total += widthOf(piece);
    if (total <= kShownCharacters) {
        for (const auto piece : text) out += piece;
        return out;
    }
    // At most kBeforeFirstDifference characters before the difference, whole pieces only.
    std::size_t start = std::min(firstDifference, text.size());
    for (std::size_t before = 0; start > 0 && before + widthOf(text[start - 1]) <= kBeforeFirstDifference; --start)
        before += widthOf(text[start - 1]);
    const std::size_t room = kShownCharacters - (start > 0 ? 1 : 0);
    std::size_t end = start;
    std::size_t used = 0;
    for (; end < text.size() && used + widthOf(text[end]) <= room; ++end) used += widthOf(text[end]);
    const bool cutAtEnd = end < text.size();
    while (cutAtEnd && used + 1 > room) used -= widthOf(text[--end]);
    if (start > 0) out += kEllipsis;
    for (std::size_t i = start; i < end; ++i) out += text[i];
    if (cutAtEnd) out += kEllipsis;
    return out;
}

bool isText(const Json* value) { return value && value->is_string(); }
bool isTruthValue(const Json* value) { return value && value->is_boolean(); }

}  // namespace

Json withSecretsHidden(const Json& value) {
    if (value.is_object()) {
        Json hidden = Json::object();
        for (const auto& [key, member] : value.items())
            hidden[key] = isSecretName(key) ? Json(kHidden) : withSecretsHidden(member);
        return hidden;
    }
    if (value.is_array()) {
        Json hidden = Json::array();
        for (const auto& element : value) hidden.push_back(withSecretsHidden(element));
        return hidden;
    }
    return value;
}

std::string visibleJson(const Json& value) {
    if (value.is_string()) return visibleString(value.get_ref<const std::string&>());
    if (value.is_array()) {
        std::string out = "[";
        for (const auto& element : value) out += (out.size() > 1 ? "," : "") + visibleJson(element);
        return out + "]";
    }
    if (value.is_object()) {
        std::string out = "{";
        for (const auto& [key, member] : value.items())
            out += (out.size() > 1 ? "," : "") + visibleString(key) + ":" + visibleJson(member);
        return out + "}";
    }
    return value.dump();
}

ShownSides cutAroundFirstDifference(const std::string& reference, bool referenceIsJson, const std::string& now, bool nowIsJson) {
    const auto before = pieces(reference, referenceIsJson);
    const auto after = pieces(now, nowIsJson);
    const auto differing = std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first;
    const auto firstDifference = static_cast<std::size_t>(differing - before.begin());
    return {cutAt(before, firstDifference), cutAt(after, firstDifference)};
}

ShownSides shownSides(Side reference, Side now, bool secret) {
    if (secret) return {reference.value ? kHidden : reference.placeholder, now.value ? kHidden : now.placeholder};
    const auto text = [](const Side& side) {
        return side.value ? displayText(withSecretsHidden(*side.value)) : std::string(side.placeholder);
    };
    std::string before = text(reference);
    std::string after = text(now);
    // Where the two would read alike (300 and "300", "ENABLE" and "ENABLE" with a zero-width space or
    // a blank after it), and where a truth value stands against a text (true and "true"), their JSON
    // forms tell them apart.
    const bool truthAgainstText =
        (isTruthValue(reference.value) && isText(now.value)) || (isText(reference.value) && isTruthValue(now.value));
    const bool json = truthAgainstText || asSeen(before) == asSeen(after);
    if (json && reference.value) before = visibleJson(withSecretsHidden(*reference.value));
    if (json && now.value) after = visibleJson(withSecretsHidden(*now.value));
    return cutAroundFirstDifference(before, json && reference.value, after, json && now.value);
}

}  // namespace qvx
