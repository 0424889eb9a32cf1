#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The installed services of the system, by name, in the order the system lists them.
// Throws std::runtime_error when the system cannot be asked.
std::vector<std::string> listServices();

// What the service manager says about a service. Starting and Stopping: on its way up or down.
enum class ServiceState { Running, Stopped, Starting, Stopping, Unknown };

// The service's state now; Unknown when the service manager cannot be asked or does not know it.
ServiceState serviceState(const std::string& name);

// Stop or start a service through the system's service manager, then ask the manager for the
// service's state, waiting up to 30 s (scaled by QUORVEX_PAUSE_SCALE) while it is on its way. True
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

// A service that the program stopped and must start again is held from before its stop until its
// start was asked for. Should the console window be closed in between, startHeldService starts it
// (interrupt.h).
void holdStoppedService(const std::string& name);
void releaseStoppedService();

// Starts the held service, if there is one, within the few seconds that Windows leaves a program
// after its window was closed, without waiting for it to run. A service still stopping refuses a
// start (the service manager starts only a stopped one), so for up to 3 s the start is asked for
// as soon as the stop has ended, and again while it is refused; a service still stopping then is
// handed over to a helper that outlives the program (handOverServiceStart). Safe to call from
// another thread.
void startHeldService();

// The system's own part of startHeldService: the request to start, without waiting. False when
// the service manager refused it.
bool requestServiceStart(const std::string& name);

// Hands the start of a service that is still stopping to a helper that outlives the program and
// its console: on Windows the program itself, started hidden as the stop's "net" is, with
// kStartOnceStoppedOption and the name; it waits for the stop and then asks for the start
// (startServiceOnceStopped). Elsewhere the service manager queues a start behind a stop under way
// itself. False when the helper could not be started.
bool handOverServiceStart(const std::string& name);

// The program's arguments that make it that helper: the option, then the service's name.
inline constexpr std::string_view kStartOnceStoppedOption = "--dienst-nach-stopp-starten";

// The service to start when this run of the program is the helper, else nothing. On Windows the
// arguments are taken from the system's UTF-16 command line, since argv holds them in the ANSI
// code page; elsewhere from argv.
std::optional<std::string> serviceToStartOnceStopped(int argc, char** argv);

// The helper's work: as startHeldService, for up to 2 minutes. Returns the helper's exit code: 0
// when the service runs or its start was asked for and not refused.
int startServiceOnceStopped(const std::string& name);

}  // namespace qvx
