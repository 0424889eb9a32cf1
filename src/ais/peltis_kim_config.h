#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qvx {

// The KIM client module's settings file below a module directory.
std::filesystem::path kimConfigFile(const std::filesystem::path& moduleDirectory);

// The whole settings file as UTF-8 text; throws std::runtime_error when it cannot be read or is
// no valid UTF-8.
std::string readKimConfig(const std::filesystem::path& file);

// The settings with the Konnektor's address entries pointing at `konnektorIp`: every line that
// begins with one of the address keys becomes "KEY=value" (a commented or indented key is left
// as it is, a missing key is not added); every line ends in CR LF, as the module expects.
std::string pointKimConfigAt(std::string_view content, std::string_view konnektorIp);

}  // namespace qvx
