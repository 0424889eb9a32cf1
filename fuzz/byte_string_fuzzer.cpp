// The byte-string form is printable ASCII and names exactly the bytes it was made from.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_check.h"
#include "util/byte_string.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits are not what we write
}

// The bytes of a literal b'...' or b"...", strictly as we write it; nothing for any other text.
std::optional<std::string> decodeLiteral(std::string_view literal) {
    if (literal.size() < 3 || literal[0] != 'b') return std::nullopt;
    const char quote = literal[1];
    if ((quote != '\'' && quote != '"') || literal.back() != quote) return std::nullopt;
    const std::string_view body = literal.substr(2, literal.size() - 3);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == quote) return std::nullopt;  // an unescaped delimiter would end the literal early
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        switch (body[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                if (i + 2 >= body.size()) return std::nullopt;
                const int high = hexValue(body[i + 1]), low = hexValue(body[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                if (body[i] != quote) return std::nullopt;
                out += quote;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = qvx::fuzz::asText(data, size);
    const std::string literal = qvx::toByteStringLiteral(bytes);
    QVX_FUZZ_CHECK(qvx::fuzz::isPrintableAscii(literal));
    QVX_FUZZ_CHECK(literal.starts_with("b'") || literal.starts_with("b\""));
    const std::optional<std::string> decoded = decodeLiteral(literal);
    QVX_FUZZ_CHECK(decoded.has_value());
    QVX_FUZZ_CHECK(*decoded == bytes);
    return 0;
}
