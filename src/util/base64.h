#pragma once
#include <string>
#include <string_view>

namespace qvx {

// Base64 with the standard alphabet and "=" padding, without line breaks.
std::string toBase64(std::string_view bytes);

}  // namespace qvx
