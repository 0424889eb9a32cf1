#include "util/json_text.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "util/utf8.h"

namespace qvx {
namespace {

// Our own parse failures, recognised again when they are described.
constexpr const char* kTooDeep = "nested arrays or objects beyond the depth limit";
constexpr const char* kNumberTooLarge = "number beyond the range of double";

// Follows a JSON text byte by byte: tells which bytes belong to a string, its quotes included.
class StringTracker {
public:
    bool partOfString(char c) {
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false;
            return true;
        }
        inString_ = c == '"';
        return inString_;
    }

private:
    bool inString_ = false;
    bool escaped_ = false;
};

// The byte (counted from 1) of the first bracket that opens more than kMaxJsonDepth levels, or 0.
// Brackets inside strings do not count.
std::size_t nestingTooDeepAt(std::string_view text) {
    int depth = 0;
    StringTracker strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (strings.partOfString(c)) continue;
        if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return 0;
}

// The byte (counted from 1) where the first number outside strings that no double can hold
// begins, or 0.
std::size_t overflowingNumberAt(std::string_view text) {
    StringTracker strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (strings.partOfString(c)) continue;
        if (c != '-' && (c < '0' || c > '9')) continue;
        const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
        const std::string number(text.substr(i, end == std::string_view::npos ? text.npos : end - i));
        if (!std::isfinite(std::strtod(number.c_str(), nullptr))) return i + 1;
        if (end == std::string_view::npos) break;
        i = end - 1;  // a number holds no quote: the tracker misses nothing
    }
    return 0;
}

// How many characters of UTF-8 text the first `bytes` bytes hold (continuation bytes do not count).
std::size_t characterCount(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

void appendUnicodeEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char text[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(text, sizeof text);
}

void appendEscapedCodePoint(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"': out += "\\\""; return;
        case U'\\': out += "\\\\"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\t': out += "\\t"; return;
        case U'\b': out += "\\b"; return;
        case U'\f': out += "\\f"; return;
        default: break;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
        out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
        const char32_t v = cp - 0x10000;
        appendUnicodeEscape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
        appendUnicodeEscape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
        appendUnicodeEscape(out, static_cast<unsigned>(cp));
    }
}

void appendEscapedString(std::string& out, const std::string& s) {
    out += '"';
    // Printable ASCII other than the quote and the backslash stands for itself; only the other
    // bytes need decoding. Models and bodies are mostly the former, and run to megabytes.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
            out += s[i];
            ++i;
            continue;
        }
        char32_t cp;
        i += detail::decodeOne(s, i, cp);
        appendEscapedCodePoint(out, cp);
    }
    out += '"';
}

void appendScalar(std::string& out, const Json& v) {
    if (v.is_string()) {
        appendEscapedString(out, v.get_ref<const std::string&>());
    } else if (v.is_boolean()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is_null()) {
        out += "null";
    } else {
        out += v.dump();  // numbers: nlohmann prints the shortest round-trip form
    }
}

void writeCompact(std::string& out, const Json& v) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out += ", ";
            first = false;
            appendEscapedString(out, key);
            out += ": ";
            writeCompact(out, member);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) out += ", ";
            first = false;
            writeCompact(out, element);
        }
        out += ']';
    } else {
        appendScalar(out, v);
    }
}

void newline(std::string& out, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 4, ' ');
}

// The indented text, handed to a sink in pieces whenever enough has gathered; with no sink, it all
// stays in `text`.
struct IndentedWriter {
    static constexpr std::size_t kPiece = 64 * std::size_t{1024};
    std::string text;
    const std::function<void(std::string_view)>* sink = nullptr;

    void handOver(bool always) {
        if (!sink || (!always && text.size() < kPiece)) return;
        (*sink)(text);
        text.clear();
    }
};

void writeIndented(IndentedWriter& w, const Json& v, int level) {
    std::string& out = w.text;
    if (v.is_object() && !v.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out += ',';
            first = false;
            newline(out, level + 1);
            appendEscapedString(out, key);
            out += ": ";
            writeIndented(w, member, level + 1);
            w.handOver(false);
        }
        newline(out, level);
        out += '}';
    } else if (v.is_array() && !v.empty()) {
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) out += ',';
            first = false;
            newline(out, level + 1);
            writeIndented(w, element, level + 1);
            w.handOver(false);
        }
        newline(out, level);
        out += ']';
    } else if (v.is_object()) {
        out += "{}";
    } else if (v.is_array()) {
        out += "[]";
    } else {
        appendScalar(out, v);
    }
}

}  // namespace

std::string toCompactJson(const Json& value) {
    std::string out;
    writeCompact(out, value);
    return out;
}

std::string toIndentedJson(const Json& value) {
    IndentedWriter w;
    writeIndented(w, value, 0);
    return std::move(w.text);
}

void writeIndentedJson(const Json& value, const std::function<void(std::string_view)>& sink) {
    IndentedWriter w;
    w.sink = &sink;
    writeIndented(w, value, 0);
    w.handOver(true);
}

std::string displayText(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_null()) return "";
    return value.dump();
}

Json parseJson(const std::string& text) {
    // The library's parser is not recursive, but our writers, comparisons and copies of the value
    // are; a deeper value would exhaust the stack there.
    const Json::parser_callback_t limitDepth = [&text](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= kMaxJsonDepth)
            throw Json::parse_error::create(101, nestingTooDeepAt(text), kTooDeep, nullptr);
        return true;
    };
    try {
        return Json::parse(text, limitDepth);
    } catch (const Json::out_of_range& e) {
        // A number beyond the range of double ("1e400") is bad input like any other.
        throw Json::parse_error::create(101, overflowingNumberAt(text), kNumberTooLarge + std::string(": ") + e.what(), nullptr);
    }
}

JsonTextFault describeJsonFault(const std::string& text, const Json::parse_error& error) {
    const std::string_view what = error.what();
    const auto has = [&what](std::string_view part) { return what.find(part) != std::string_view::npos; };
    const std::size_t characters = characterCount(text, text.size());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {0, "sie ist leer"};
    if (error.byte > text.size()) return {characters, "sie endet mitten in den Daten, sie ist unvollständig"};
    const std::size_t at = characterCount(text, error.byte == 0 ? 0 : error.byte - 1) + 1;
    if (has(kTooDeep)) return {at, "die Daten sind tiefer als " + std::to_string(kMaxJsonDepth) + " Ebenen verschachtelt"};
    if (has(kNumberTooLarge)) return {at, "eine Zahl ist zu groß"};
    if (has("ill-formed UTF-8")) return {at, "hier steht keine gültige UTF-8-Zeichenfolge"};
    if (has("expected end of input")) return {at, "nach dem Ende der Daten folgen weitere Zeichen"};
    return {at, "hier steht kein gültiger JSON-Text"};
}

}  // namespace qvx
