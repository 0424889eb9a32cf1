#include "stand_in_systemctl.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qvx::test {

StandInSystemctl::StandInSystemctl(const std::vector<std::string>& unitLines) {
    std::string units;
    for (const auto& line : unitLines) units += line + "\n";
    dir_.write("units", units);
    dir_.write("calls", "");
    dir_.write("systemctl", "#!/bin/sh\n"
                            "printf '%s\\n' \"$*\" >> '" + (dir_ / "calls").string() + "'\n"
                            "if [ \"$1\" = list-units ]; then cat '" + (dir_ / "units").string() + "'; fi\n"
                            "exit 0\n");
    std::filesystem::permissions(dir_ / "systemctl", std::filesystem::perms::owner_all);
}

std::string StandInSystemctl::pathVariable() const {
    const char* path = std::getenv("PATH");
    return dir_.path().string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::string> StandInSystemctl::calls() const {
    std::vector<std::string> out;
    std::istringstream in(dir_.read("calls"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace qvx::test
