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

ServiceState serviceState(const std::string& name) {
    std::string state;
    try {
        // "is-active" ends with an error code for every state but "active"; its answer is the word.
        std::istringstream(captureProgramOutput({"systemctl", "is-active", name}).output) >> state;
    } catch (const std::exception&) {
        return ServiceState::Unknown;
    }
    if (state == "active" || state == "reloading") return ServiceState::Running;
    // A unit that failed is not running: for a stop that is as good as stopped.
    if (state == "inactive" || state == "failed") return ServiceState::Stopped;
    if (state == "activating") return ServiceState::Starting;
    if (state == "deactivating") return ServiceState::Stopping;
    return ServiceState::Unknown;
}

bool requestServiceStart(const std::string& name) {
    try {
        return runProgramQuietly({"systemctl", "start", "--no-block", name}) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// systemd queues a start asked for while the service is stopping behind the stop.
bool handOverServiceStart(const std::string& name) { return requestServiceStart(name); }

std::optional<std::string> serviceToStartOnceStopped(int argc, char** argv) {
    if (argc == 3 && argv[1] == kStartOnceStoppedOption) return std::string(argv[2]);
    return std::nullopt;
}

bool runServiceCommand(ServiceCommand command, const std::string& name) {
    try {
        runProgramQuietly({"systemctl", command == ServiceCommand::Stop ? "stop" : "start", name});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qvx
