#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::sim {

struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;     // present only for file parts
    std::optional<std::string> contentType;  // as the part's own header gave it
    std::string content;
};

// A header value split into its leading token and its `; key=value` parameters (keys lower-cased,
// quoted values unquoted).
struct HeaderValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> param(std::string_view key) const;
};
HeaderValue parseHeaderValue(std::string_view raw);

// The boundary of a multipart/form-data Content-Type, empty optional for anything else.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Parts in the order they appear in the body; empty optional when the body is malformed.
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace qvx::sim
