// First: the shell headers below need its types.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/wide_text.h"

namespace qvx {
namespace {

// ShellExecute may hand the file to a shell extension that needs COM, apartment-threaded. The
// extension may still be at work after ShellExecute has returned, so the thread stays in the
// apartment until the program ends. A thread that already is in one keeps it (S_FALSE, balanced
// all the same); one in the other kind of apartment cannot change (RPC_E_CHANGED_MODE).
class ComApartment {
public:
    ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (entered_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool entered_;
};

}  // namespace

OpenOutcome openWithAssociatedApp(const std::string& fileName) {
    const auto configured = settings::environment("QUORVEX_OPEN");
    if (configured && openingDeclined(*configured)) return OpenOutcome::NotWanted;
    if (configured) {
        if (!findProgram(*configured)) return OpenOutcome::NoOpener;
        // Whatever the opener prints is not for the technician; failure has a line of our own.
        return runProgramDiscardingOutput({*configured, fileName}) == 0 ? OpenOutcome::Opened : OpenOutcome::Failed;
    }
    // The shell's association with its default verb (not always "open"), as "start" would use it,
    // without handing the name to cmd.exe.
    static const ComApartment com;
    const std::wstring wide = widen(fileName);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result == SE_ERR_NOASSOC) return OpenOutcome::NoOpener;
    return result > 32 ? OpenOutcome::Opened : OpenOutcome::Failed;
}

}  // namespace qvx
