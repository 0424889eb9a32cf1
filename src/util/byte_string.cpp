#include "util/byte_string.h"

namespace qvx {

std::string toByteStringLiteral(std::string_view bytes) {
    const bool useDouble = bytes.find('\'') != std::string_view::npos && bytes.find('"') == std::string_view::npos;
    const char quote = useDouble ? '"' : '\'';
    static constexpr char hex[] = "0123456789abcdef";

    std::string out = "b";
    out.reserve(bytes.size() + 3);
    out += quote;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out += quote;
    return out;
}

}  // namespace qvx
