#pragma once
#include <string>
#include <vector>

namespace qvx {

// The installed services of the system, by name, in the order the system lists them.
// Throws std::runtime_error when the system cannot be asked.
std::vector<std::string> listServices();

// What the service manager says about a service. Pending: on its way from one state to another.
enum class ServiceState { Running, Stopped, Pending, Unknown };

// The service's state now; Unknown when the service manager cannot be asked or does not know it.
ServiceState serviceState(const std::string& name);

// Stop or start a service through the system's service manager, then ask the manager for the
// service's state, waiting up to 30 s (scaled by QUORVEX_PAUSE_SCALE) while it is pending. True
// only when the service is stopped, or running, in the end. The state decides, not the tool's exit
// code: "net start" ends with an error for a service that already runs, and a tool that ends well
// may leave a service behind that fell over at once. Never throws: a service manager that cannot
// be started leaves the service as it was. Ctrl+C does not cut the wait short either, so a
// service is never left half stopped or started; the next blocking point raises it.
bool stopService(const std::string& name);
bool startService(const std::string& name);

// The system's own part of stopService and startService: runs the service manager's command and
// waits for it to end. False when the command could not be run at all.
enum class ServiceCommand { Stop, Start };
bool runServiceCommand(ServiceCommand command, const std::string& name);

// A service that the program stopped and must start again is held from its stop to its start.
// Should the console window be closed in between, startHeldService starts it (interrupt.h).
void holdStoppedService(const std::string& name);
void releaseStoppedService();

// Asks the service manager to start the held service, if there is one, and returns at once,
// without waiting for it to run: after its window was closed the program has only a few seconds.
// Safe to call from another thread.
void startHeldService();

// The system's own part of startHeldService: the request to start, without waiting. False when
// the service manager refused it.
bool requestServiceStart(const std::string& name);

}  // namespace qvx
