#pragma once
#include <optional>
#include <string>

namespace qvx {

// An environment variable's value as UTF-8, or nothing when it is not set (set but empty gives
// ""). On Windows the value is read as UTF-16: the C runtime's narrow copy holds it in the ANSI
// code page, where a folder name such as "Zertifikate Müller" would no longer name the folder.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace qvx
