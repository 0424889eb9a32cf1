#pragma once
#include <string>
#include <string_view>

namespace qvx {

// The escaped byte-string form in which raw answer bodies are shown: b'...' (or b"..." when the
// bytes hold a single quote but no double quote), printable ASCII as is, \t \n \r, a doubled
// backslash, \' inside single quotes, every other byte as \xNN (lower-case hex).
std::string toByteStringLiteral(std::string_view bytes);

}  // namespace qvx
