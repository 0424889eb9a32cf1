#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/services.h"
#include "platform/settings.h"

namespace qvx {
namespace {

using Clock = std::chrono::steady_clock;

// A service on its way up or down is asked again every half second, for 30 s at most. The limit
// is a number of looks rather than a time, so that tests scaling the pause to nothing still see a
// service pass through its pending states.
constexpr std::chrono::milliseconds kPollInterval{500};
constexpr int kPollLimit = 60;

// After the console window was closed Windows ends the program about five seconds later: three of
// them may go to a stop under way, the rest to asking for the start and the other close actions.
// Real time, whatever the pause scale: the system's limit does not scale.
constexpr std::chrono::seconds kStopWaitAtClose{3};
constexpr std::chrono::milliseconds kLookAtClose{100};

// The helper that outlives the program waits this long for a slow stop.
constexpr std::chrono::minutes kStopWaitOfHelper{2};
constexpr std::chrono::milliseconds kLookOfHelper{250};

bool onItsWay(ServiceState state) { return state == ServiceState::Starting || state == ServiceState::Stopping; }

// Deliberately not interrupt's pauseFor: Ctrl+C must not leave the service's fate unknown.
ServiceState settledState(const std::string& name) {
    ServiceState state = serviceState(name);
    for (int look = 1; onItsWay(state) && look < kPollLimit; ++look) {
        std::this_thread::sleep_for(settings::scaledPause(kPollInterval));
        state = serviceState(name);
    }
    return state;
}

// Asks for the service's start as soon as it is no longer stopping, and again while the request is
// refused (a service manager may still hold on to the process of a service that reported itself
// stopped), for `limit` at most. True once the service is running or on its way up.
bool startOnceStopped(const std::string& name, std::chrono::milliseconds limit, std::chrono::milliseconds look) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const ServiceState state = serviceState(name);
        if (state == ServiceState::Running || state == ServiceState::Starting) return true;
        if (state != ServiceState::Stopping && requestServiceStart(name)) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(look);
    }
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

// The lock stays taken throughout: the program's own start of the service waits for it, and the
// program is ending anyway.
void startHeldService() {
    const std::lock_guard lock(g_heldMutex);
    if (g_held && !startOnceStopped(*g_held, kStopWaitAtClose, kLookAtClose)) handOverServiceStart(*g_held);
}

int startServiceOnceStopped(const std::string& name) { return startOnceStopped(name, kStopWaitOfHelper, kLookOfHelper) ? 0 : 1; }

}  // namespace qvx
