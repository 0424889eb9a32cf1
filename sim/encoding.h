#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::sim {

bool isValidUtf8(std::string_view bytes);

std::string base64Encode(std::string_view bytes);
// Empty optional when the text is not base64 (whitespace is tolerated, as in hand-written scenarios).
std::optional<std::string> base64Decode(std::string_view text);

// application/x-www-form-urlencoded: '+' is a blank, %XX a byte.
std::string formDecode(std::string_view text);
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body);

// The SHA-256 digest of the bytes, as lower-case hex.
std::string sha256Hex(std::string_view bytes);

// Random bytes from the TLS library's generator, as hex.
std::string randomHex(std::size_t bytes, bool upperCase);

bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);

}  // namespace qvx::sim
