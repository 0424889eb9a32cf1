#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "util/settings.h"

namespace qvx {

OpenOutcome openWithAssociatedApp(const std::string& fileName) {
    const auto configured = settings::environment("QUORVEX_OPEN");
    if (configured && configured->empty()) return OpenOutcome::NotWanted;
    if (configured) {
        if (!findProgram(*configured)) return OpenOutcome::NoOpener;
        return runProgram({*configured, fileName}) == 0 ? OpenOutcome::Opened : OpenOutcome::Failed;
    }
    // The shell's association, as "start" would use it, without handing the name to cmd.exe.
    const std::wstring wide = widen(fileName);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result == SE_ERR_NOASSOC) return OpenOutcome::NoOpener;
    return result > 32 ? OpenOutcome::Opened : OpenOutcome::Failed;
}

}  // namespace qvx
#endif
