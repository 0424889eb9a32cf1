/*
 * Answers the rights questions through Windows: the token's elevation flag, opening the service
 * with stop and start rights, and a self-deleting probe file. Owned wrappers close each handle on
 * every return. Only ERROR_ACCESS_DENIED becomes Denied; other failures are Unknown.
 */
#include <windows.h>

#include <random>
#include <type_traits>

#include "platform/administrator_rights.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace {

using ServiceHandle = Owned<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandle>;
using Handle = Owned<void, CloseHandle>;

Access accessFrom(DWORD error) { return error == ERROR_ACCESS_DENIED ? Access::Denied : Access::Unknown; }

}  // namespace

bool runsElevated() {
    HANDLE token = nullptr;
    // A query that fails counts as elevated, so administratorRightsMissing answers false.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;  // unclear: no hint
    const Handle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return true;
    return elevation.TokenIsElevated != 0;
}

Access serviceControlAccess(const std::string& service) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return accessFrom(GetLastError());
    // Succeeds only if both rights are granted; a missing service fails with another error and
    // gives Unknown.
    const ServiceHandle opened(OpenServiceW(manager.get(), widen(service).c_str(), SERVICE_STOP | SERVICE_START));
    if (!opened) return accessFrom(GetLastError());
    return Access::Granted;
}

Access folderWriteAccess(const std::filesystem::path& folder) {
    std::random_device random;
    // A random suffix below 1000000 keeps a clash unlikely; CREATE_NEW fails on an existing file
    // rather than opening it, and that error gives Unknown.
    const auto probe = folder / (L".quorvex-schreibprobe-" + std::to_wstring(random() % 1000000u));
    // Made new, hidden, and gone again when closed: nothing of it stays in the folder.
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return accessFrom(GetLastError());
    CloseHandle(file);
    return Access::Granted;
}

}  // namespace qvx
