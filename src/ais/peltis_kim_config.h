#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvx {

// The KIM client module's settings file below a module directory.
std::filesystem::path kimConfigFile(const std::filesystem::path& moduleDirectory);

// A settings file that exists but cannot be read (no right to, held by another program): the
// file's problem, which its own message names.
class KimConfigUnreadable : public std::runtime_error {
public:
    explicit KimConfigUnreadable(std::filesystem::path file)
        : std::runtime_error("Datei kann nicht gelesen werden"), file_(std::move(file)) {}
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::filesystem::path file_;
};

// The whole settings file as UTF-8 text; throws KimConfigUnreadable when it cannot be read and
// std::runtime_error when it is no valid UTF-8.
std::string readKimConfig(const std::filesystem::path& file);

// The settings with the Konnektor's address entries pointing at `konnektorIp`: every line that
// begins with one of the address keys becomes "KEY=value" (a commented or indented key is left
// as it is, a missing key is not added); every line ends in CR LF, as the module expects.
std::string pointKimConfigAt(std::string_view content, std::string_view konnektorIp);

}  // namespace qvx
