#include "platform/environment.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <cstdlib>
#endif

namespace qvx {

#ifdef _WIN32

std::optional<std::string> environmentVariable(const char* name) {
    const std::wstring wideName = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A variable set to "" also gives 0: only the error code tells it from a missing one.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) return narrow(std::wstring_view(value.data(), n));
        value.resize(n);  // too small: n is the size needed, its terminating zero included
    }
}

#else

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

#endif

}  // namespace qvx
