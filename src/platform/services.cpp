#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/services.h"
#include "platform/settings.h"

namespace qvx {
namespace {

// A service on its way up or down is asked again every half second, for 30 s at most. The limit
// is a number of looks rather than a time, so that tests scaling the pause to nothing still see a
// service pass through its pending states.
constexpr std::chrono::milliseconds kPollInterval{500};
constexpr int kPollLimit = 60;

// Deliberately not interrupt's pauseFor: Ctrl+C must not leave the service's fate unknown.
ServiceState settledState(const std::string& name) {
    ServiceState state = serviceState(name);
    for (int look = 1; state == ServiceState::Pending && look < kPollLimit; ++look) {
        std::this_thread::sleep_for(settings::scaledPause(kPollInterval));
        state = serviceState(name);
    }
    return state;
}

// The console's close arrives on a thread of its own.
std::mutex g_heldMutex;
std::optional<std::string> g_held;

bool reach(ServiceCommand command, ServiceState wanted, const std::string& name) {
    // A command that could not even be started changed nothing that would be worth waiting for.
    if (!runServiceCommand(command, name)) return serviceState(name) == wanted;
    return settledState(name) == wanted;
}

}  // namespace

bool stopService(const std::string& name) { return reach(ServiceCommand::Stop, ServiceState::Stopped, name); }

bool startService(const std::string& name) { return reach(ServiceCommand::Start, ServiceState::Running, name); }

void holdStoppedService(const std::string& name) {
    const std::lock_guard lock(g_heldMutex);
    g_held = name;
}

void releaseStoppedService() {
    const std::lock_guard lock(g_heldMutex);
    g_held.reset();
}

void startHeldService() {
    const std::lock_guard lock(g_heldMutex);
    if (g_held) requestServiceStart(*g_held);
}

}  // namespace qvx
