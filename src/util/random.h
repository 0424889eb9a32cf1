#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Draws from the TLS library's cryptographically secure generator. Every value of the range is
// equally likely: draws that would favour the low values are thrown away and repeated. Throws
// std::runtime_error when the generator cannot deliver.
std::uint64_t uniformRandom(std::uint64_t lowest, std::uint64_t highest);

// `length` characters, each drawn independently and uniformly from `alphabet`.
std::string randomString(std::size_t length, std::string_view alphabet);

}  // namespace qvx
