#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Every occurrence of `from` replaced by `to`, scanning left to right without overlap.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

bool startsWith(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view part);

// The answer to a "(j/n)?" question counts as yes when it is empty or starts with j, J, y or Y.
bool isYes(std::string_view answer);
// The same for a "(j/N)?" question, where an empty answer is no.
bool isExplicitYes(std::string_view answer);

// The text with the ASCII letters in lower or upper case; other bytes stay as they are.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// The names each in single quotes, separated by ", ": 'a', 'b'.
std::string quotedList(const std::vector<std::string>& names);

}  // namespace qvx
