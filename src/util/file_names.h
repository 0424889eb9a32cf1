#pragma once
#include <string>
#include <string_view>

namespace qvx {

// A name from outside (the practice software, a JSON file) that becomes part of a file name in
// the working directory: not empty, valid UTF-8, no path separator, drive colon, ".." or control
// character, so nothing in it can lead elsewhere or upset the file system.
bool usableAsFileName(std::string_view name);

// The name as it can be shown: undecodable bytes replaced, control characters as \xNN, so a
// hostile name cannot steer the console.
std::string printableName(std::string_view name);

}  // namespace qvx
