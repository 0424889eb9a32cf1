// The session token is taken from header values only, and only as a run of upper-case hex digits
// between "X-TOKEN=" and ";".
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "konnektor/QVX_Konnektor.h"

namespace {

// "Name: value" lines; a line without a colon is a name with an empty value.
qvx::HeaderList headerLines(std::string_view text) {
    qvx::HeaderList headers;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            headers.emplace_back(std::string(line), std::string());
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isUpperHexRun(std::string_view text) {
    for (const char c : text)
        if (!isUpperHex(c)) return false;
    return true;
}

// Whether some value holds "X-TOKEN=<upper-case hex>;" at all.
bool anyTokenIn(const qvx::HeaderList& headers) {
    constexpr std::string_view marker = "X-TOKEN=";
    for (const auto& [name, value] : headers) {
        for (std::size_t at = 0; at + marker.size() <= value.size(); ++at) {
            if (std::string_view(value).substr(at, marker.size()) != marker) continue;
            std::size_t end = at + marker.size();
            while (end < value.size() && isUpperHex(value[end])) ++end;
            if (end < value.size() && value[end] == ';') return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qvx::HeaderList headers = headerLines(qvx::fuzz::asText(data, size));
    const std::optional<std::string> token = qvx::extractXToken(headers);
    QVX_FUZZ_CHECK(token.has_value() == anyTokenIn(headers));
    if (!token) return 0;
    QVX_FUZZ_CHECK(isUpperHexRun(*token));
    const std::string framed = "X-TOKEN=" + *token + ";";
    bool found = false;
    for (const auto& [name, value] : headers) found = found || value.find(framed) != std::string::npos;
    QVX_FUZZ_CHECK(found);
    return 0;
}
