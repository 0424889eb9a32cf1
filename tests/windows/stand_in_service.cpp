// A Windows service for the close handler's test, installed and removed by the test: it runs until
// it is asked to stop, and then stays STOP_PENDING, as a KIM client module may for a long while,
// until the file named as its second argument exists; then it stops. Its first argument is its
// service name.
#include <windows.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopAsked = nullptr;
std::wstring g_name;
std::wstring g_mayStop;

void report(DWORD state, DWORD checkPoint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 2000 : 0;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, 1);
        SetEvent(g_stopAsked);
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

bool mayStop() { return GetFileAttributesW(g_mayStop.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WINAPI serviceMain(DWORD, wchar_t**) {
    g_status = RegisterServiceCtrlHandlerExW(g_name.c_str(), control, nullptr);
    if (!g_status) return;
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(g_stopAsked, INFINITE);
    // Still at work, as the service manager learns from the growing check point.
    for (DWORD checkPoint = 2; !mayStop(); ++checkPoint) {
        Sleep(50);
        report(SERVICE_STOP_PENDING, checkPoint);
    }
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    g_name = argv[1];
    g_mayStop = argv[2];
    g_stopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
