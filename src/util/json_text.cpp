#include "util/json_text.h"

#include <cstdio>

#include "util/utf8.h"

namespace qvx {
namespace {

void appendEscapedString(std::string& out, const std::string& s) {
    out += '"';
    forEachCodePoint(s, [&out](char32_t cp) {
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
        char buf[16];
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
        } else if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            // neither call can fail or be cut short: the buffer holds twelve characters and more
            (void)std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                                static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            out += buf;
        } else {
            (void)std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        }
    });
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

void writeIndented(std::string& out, const Json& v, int level) {
    if (v.is_object() && !v.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out += ',';
            first = false;
            newline(out, level + 1);
            appendEscapedString(out, key);
            out += ": ";
            writeIndented(out, member, level + 1);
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
            writeIndented(out, element, level + 1);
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
    std::string out;
    writeIndented(out, value, 0);
    return out;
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
