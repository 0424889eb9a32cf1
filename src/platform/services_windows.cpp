#include <windows.h>

#include <optional>
#include <stdexcept>
#include <type_traits>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

using ServiceManager = Owned<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandle>;
using Handle = Owned<void, CloseHandle>;

// Starts `program` with `commandLine` in a hidden console of its own, which outlives this
// program's console window, its standard handles on the null device. On success `process` holds
// the started process. False when it could not be started.
bool startHidden(const fs::path& program, std::wstring commandLine, Handle& process) {
    Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE) {
        nul.release();
        return false;
    }
    void* started = nullptr;
    void* startedThread = nullptr;
    if (!startWithStandardHandles(program, commandLine, nul.get(), nul.get(), nul.get(), CREATE_NO_WINDOW, started,
                                  startedThread))
        return false;
    process.reset(started);
    const Handle thread(startedThread);
    return true;
}

// "net stop|start NAME" without a shell; its output goes nowhere. Its exit code says little (an
// error for a service that already runs): the service control manager is asked afterwards. False
// when net.exe could not be started.
bool runNet(const wchar_t* verb, const std::string& name) {
    std::wstring cmd = L"net ";
    cmd += verb;
    cmd += L" \"";
    cmd += widen(name);  // service names never contain quotes
    cmd += L"\"";
    // net.exe of the system, never one that lies in the working directory (the practice
    // software's folder), which CreateProcess would otherwise search first.
    const auto program = findSystemProgram("net.exe");
    Handle process;
    if (!program || !startHidden(*program, cmd, process)) return false;
    WaitForSingleObject(process.get(), INFINITE);
    return true;
}

// The running program's own file.
std::optional<fs::path> runningProgram() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::nullopt;
        if (n < name.size()) return fs::path(name.substr(0, n));
        name.resize(name.size() * 2);  // cut short: a longer buffer
    }
}

ServiceState stateOf(DWORD current) {
    switch (current) {
        case SERVICE_RUNNING: return ServiceState::Running;
        case SERVICE_STOPPED: return ServiceState::Stopped;
        case SERVICE_START_PENDING:
        case SERVICE_CONTINUE_PENDING: return ServiceState::Starting;
        case SERVICE_STOP_PENDING:
        case SERVICE_PAUSE_PENDING:  // on its way to a state in which it serves nobody
            return ServiceState::Stopping;
        default:  // paused: neither running for KIM nor stopped
            return ServiceState::Unknown;
    }
}

}  // namespace

std::vector<std::string> listServices() {
    ServiceManager manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) throw std::runtime_error("Der Dienststeuerungs-Manager kann nicht geöffnet werden");
    std::vector<std::string> names;
    DWORD resume = 0;
    std::vector<BYTE> buffer(64 * 1024);
    for (;;) {
        DWORD needed = 0;
        DWORD count = 0;
        const BOOL done =
            EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        if (!done && error != ERROR_MORE_DATA)
            throw std::runtime_error("Die Dienste können nicht aufgezählt werden (" + std::to_string(error) + ")");
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) names.push_back(narrow(entries[i].lpServiceName));
        if (done) break;
        if (needed > buffer.size()) buffer.resize(needed);
    }
    return names;
}

ServiceState serviceState(const std::string& name) {
    // Asking needs no more than the right to connect and to query: no administrator rights.
    const ServiceManager manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return ServiceState::Unknown;
    const ServiceManager service(OpenServiceW(manager.get(), widen(name).c_str(), SERVICE_QUERY_STATUS));
    if (!service) return ServiceState::Unknown;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status, &needed))
        return ServiceState::Unknown;
    return stateOf(status.dwCurrentState);
}

bool requestServiceStart(const std::string& name) {
    const ServiceManager manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    const ServiceManager service(OpenServiceW(manager.get(), widen(name).c_str(), SERVICE_START));
    return service && StartServiceW(service.get(), 0, nullptr);
}

// Started as net.exe is for the stop: hidden, in a console of its own, so that it lives on when
// Windows ends this program and the programs of its console window. Not waited for.
bool handOverServiceStart(const std::string& name) {
    const auto program = runningProgram();
    if (!program) return false;
    // The program's name is quoted whole: file names hold no quotes.
    std::wstring cmd = L"\"" + program->native() + L"\" ";
    cmd += widen(kStartOnceStoppedOption);
    cmd += L' ';
    cmd += widen(quoteWindowsArgument(name));
    Handle process;
    return startHidden(*program, cmd, process);
}

std::optional<std::string> serviceToStartOnceStopped(int, char**) {
    const auto args = splitWindowsCommandLine(narrow(GetCommandLineW()));
    if (args.size() == 3 && args[1] == kStartOnceStoppedOption) return args[2];
    return std::nullopt;
}

bool runServiceCommand(ServiceCommand command, const std::string& name) {
    return runNet(command == ServiceCommand::Stop ? L"stop" : L"start", name);
}

}  // namespace qvx
