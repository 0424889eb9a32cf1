#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace qvx {

// One-line form used for the snapshot file and for every request body sent to the Konnektor:
// ", " and ": " as separators, every character outside 0x20..0x7E escaped, non-ASCII as \uXXXX
// (lower-case hex, surrogate pairs above U+FFFF), "/" left alone.
std::string toCompactJson(const Json& value);

// Indented form for the protocol's view of the information model: four blanks per level,
// "," at line ends, ": " between key and value, "[]"/"{}" for empty containers, ASCII only.
std::string toIndentedJson(const Json& value);

// The same text handed to `sink` in consecutive pieces of some 64 KB, for models too large to hold
// as text beside what is made of them.
void writeIndentedJson(const Json& value, const std::function<void(std::string_view)>& sink);

// A value as shown to the technician: text verbatim, numbers in decimal, true/false as
// True/False, null as nothing, lists and maps as JSON.
std::string displayText(const Json& value);

// How deeply arrays and objects may nest in text we parse. Konnektor answers and our snapshot
// nest a handful of levels; deeper text is refused rather than walked recursively.
inline constexpr int kMaxJsonDepth = 512;

// Parses JSON text keeping member order; throws nlohmann::json::parse_error on bad input, which
// includes numbers beyond the range of double and nesting deeper than kMaxJsonDepth (both with
// the byte position of the offending number or bracket).
Json parseJson(const std::string& text);

// Where and why a text could not be parsed, in words for the technician (German, no library
// terms). `character` counts the text's characters from 1 up to the one where reading failed;
// when the text ends too early it is the last character, for an empty text 0.
struct JsonTextFault {
    std::size_t character;
    std::string reason;
};
JsonTextFault describeJsonFault(const std::string& text, const Json::parse_error& error);

}  // namespace qvx
