#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qvx {

// Text inside the program is UTF-8. File names cross over to the system through these two, so
// that a name with umlauts means the same file whatever code page the system uses (on Windows a
// path made from a plain std::string would be read in the ANSI code page).
std::filesystem::path utf8Path(std::string_view text);
std::string utf8Text(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 <-> the UTF-16 the Windows API takes and gives. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

}  // namespace qvx
