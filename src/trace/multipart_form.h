#pragma once
// The parts of a multipart/form-data body (an upload), read back from the bytes that went out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

struct FormPart {
    std::string name;
    std::optional<std::string> fileName;  // present for a file's part
    std::optional<std::string> contentType;
    std::string content;
};

// The boundary that a "multipart/form-data; boundary=..." Content-Type names; nothing for any
// other type.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// The parts in the order they were sent; nothing when the body does not hold the form whole.
std::optional<std::vector<FormPart>> formParts(std::string_view body, std::string_view boundary);

}  // namespace qvx
