#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#include <type_traits>

#include "platform/services.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace {

using ServiceManager = Owned<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandle>;
using Handle = Owned<void, CloseHandle>;

// "net stop|start NAME" without a shell; its output goes nowhere and its exit code is not asked
// for: the service manager's own messages mean nothing to the technician here.
void runNet(const char* verb, const std::string& name) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE) {
        nul.release();
        throw std::runtime_error("NUL kann nicht geöffnet werden");
    }
    std::wstring cmd = L"net ";
    cmd += widen(verb);
    cmd += L" \"";
    cmd += widen(name);  // service names never contain quotes
    cmd += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul.get();
    si.hStdOutput = nul.get();
    si.hStdError = nul.get();
    // net.exe of the system, never one that lies in the working directory (the practice
    // software's folder), which CreateProcess would otherwise search first.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw std::runtime_error("Das Systemverzeichnis ist nicht bekannt");
    const std::wstring program = std::wstring(system, length) + L"\\net.exe";
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        throw std::runtime_error("'net " + std::string(verb) + "' konnte nicht gestartet werden");
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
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
        const BOOL done = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                                &resume, nullptr);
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

void stopService(const std::string& name) { runNet("stop", name); }

void startService(const std::string& name) { runNet("start", name); }

}  // namespace qvx
#endif
