#include "util/json_text.h"

#include <utility>

#include "util/utf8.h"

namespace qvx {
namespace {

void appendUnicodeEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char text[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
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
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw Json::parse_error::create(
                101, 0, "more than " + std::to_string(kMaxJsonDepth) + " nested arrays or objects", nullptr);
        return true;
    };
    try {
        return Json::parse(text, limitDepth);
    } catch (const Json::out_of_range& e) {
        // A number beyond the range of double ("1e400") is bad input like any other.
        throw Json::parse_error::create(101, 0, e.what(), nullptr);
    }
}

}  // namespace qvx
