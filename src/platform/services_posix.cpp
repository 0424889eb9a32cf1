#ifndef _WIN32
#include <sstream>
#include <stdexcept>

#include "platform/program_output.h"
#include "platform/services.h"

namespace qvx {

std::vector<std::string> listServices() {
    const ProgramOutput listing =
        captureProgramOutput({"systemctl", "list-units", "--type=service", "--all", "--plain", "--no-legend"});
    if (listing.exitCode != 0) throw std::runtime_error("systemctl list-units endete mit " + std::to_string(listing.exitCode));
    std::vector<std::string> names;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string name;
        columns >> name;
        // Some systemd versions mark failed or missing units with a bullet even in plain output.
        if (name == "\u25CF" || name == "*") columns >> name;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

void stopService(const std::string& name) { runProgramQuietly({"systemctl", "stop", name}); }

void startService(const std::string& name) { runProgramQuietly({"systemctl", "start", name}); }

}  // namespace qvx
#endif
