/*
 * Starts programs on Windows and waits for them, with the standard handles chosen per call and no
 * other handle passed on. The run functions resolve the program with findProgram, build or keep a
 * command line, and go through startAndWait, which may open NUL, starts the child and waits on the
 * process and the interrupt event together. startWithStandardHandles duplicates the distinct
 * standard handles as inheritable copies and names only those in a handle list attribute. The
 * lookups grow their buffers where the system may cut a name short.
 */
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/command_line.h"
#include "platform/inherited_handles.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

enum class Output { Inherited, Discarded };

// 130 is 128 plus SIGINT's number 2, the code the POSIX side reports for a child ended by that
// signal.
constexpr UINT kExitInterrupted = 130;

using Handle = Owned<void, CloseHandle>;

// The null device as the program's output and error output; null when it cannot be opened.
HANDLE openNullDevice() {
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE becomes null, so the Handle wrapper and the caller's null test cover
    // the failure.
    return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

using AttributeList = std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>;
void deleteAttributeList(AttributeList* list) { DeleteProcThreadAttributeList(list); }

// `application` is the program's full path: left to itself, CreateProcess would take the first word
// of the command line and look for it beside quorvex.exe before the working directory. A Ctrl+C
// reaches a console program by itself; a program with a window of its own does not get it, so it
// is ended here.
int startAndWait(const fs::path& application, std::wstring commandLine, Output output, const std::string& name) {
    throwIfInterrupted();
    // Only the discarded case owns a handle; otherwise nul holds null and out and err are this
    // program's own standard handles.
    const Handle nul(output == Output::Discarded ? openNullDevice() : nullptr);
    if (output == Output::Discarded && !nul.get()) throw std::runtime_error("NUL kann nicht geöffnet werden");
    const HANDLE out = output == Output::Discarded ? nul.get() : GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = output == Output::Discarded ? nul.get() : GetStdHandle(STD_ERROR_HANDLE);
    std::fflush(stdout);  // what was printed before shows before the program's output
    void* started = nullptr;
    void* startedThread = nullptr;
    if (!startWithStandardHandles(application, commandLine, GetStdHandle(STD_INPUT_HANDLE), out, err, 0, started, startedThread))
        throw std::runtime_error("Programm '" + name + "' konnte nicht gestartet werden");
    const Handle process(started);
    const Handle thread(startedThread);
    // The program's end and Ctrl+C are waited for together.
    const HANDLE wake = interruptWakeEvent();
    const HANDLE waitFor[2] = {process.get(), wake};
    // The wait's result is not checked: interruptRequested decides, so a Ctrl+C arriving together
    // with the program's end still counts as an interrupt.
    WaitForMultipleObjects(wake ? 2 : 1, waitFor, FALSE, INFINITE);
    if (interruptRequested()) {
        TerminateProcess(process.get(), kExitInterrupted);
        // Waiting for the termination to complete means the program is gone before Interrupted
        // reaches the outer loop.
        WaitForSingleObject(process.get(), INFINITE);
        throw Interrupted();
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    // Catches a Ctrl+C that came after the wait returned for the program's end.
    throwIfInterrupted();
    return static_cast<int>(code);
}

std::wstring joinQuoted(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line += L' ';
        // Each argument is quoted on its own by quoteWindowsArgument, widened, and joined to the
        // rest by a single space.
        line += widen(quoteWindowsArgument(a));
    }
    return line;
}

// The program args[0] names, as findProgram finds it (the working directory first).
fs::path programFor(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) throw std::invalid_argument("runProgram: no program given");
    const auto program = findProgram(args[0]);
    if (!program) throw std::runtime_error("Programm '" + args[0] + "' nicht gefunden");
    return *program;
}

}  // namespace

std::optional<fs::path> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a directory part is checked as is, without PATH and without an added .exe.
    const fs::path p = utf8Path(name);
    std::error_code ec;
    if (p.has_parent_path()) return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
    if (fs::is_regular_file(fs::current_path() / p, ec)) return fs::current_path() / p;
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            SearchPathW(nullptr, widen(name).c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < found.size()) return fs::path(found.substr(0, n));
        // SearchPathW returns the length written, or, when the buffer is too small, the size
        // needed including the terminator; the buffer grows to that and the search repeats.
        found.resize(n);
    }
}

std::optional<fs::path> findSystemProgram(const std::string& name) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A length of MAX_PATH or more means the directory did not fit the buffer, so no program is
    // given.
    if (length == 0 || length >= MAX_PATH || name.empty()) return std::nullopt;
    const fs::path program = fs::path(std::wstring(system, length)) / utf8Path(name);
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) return std::nullopt;
    return program;
}

int runProgram(const std::vector<std::string>& args) {
    return startAndWait(programFor(args), joinQuoted(args), Output::Inherited, args[0]);
}

int runProgramDiscardingOutput(const std::vector<std::string>& args) {
    return startAndWait(programFor(args), joinQuoted(args), Output::Discarded, args[0]);
}

// Only the program is looked up; the line itself reaches it exactly as given.
int runCommandLineDiscardingOutput(const std::string& commandLine) {
    const auto args = splitWindowsCommandLine(commandLine);
    const fs::path program = programFor(args);
    // args.front() exists, since programFor throws on an empty list.
    return startAndWait(program, widen(commandLine), Output::Discarded, args.front());
}

bool startWithStandardHandles(const fs::path& application, std::wstring& commandLine, void* input, void* output, void* error,
                              unsigned long flags, void*& process, void*& thread) {
    // Inheritable copies, one for each distinct handle: the handles themselves may not be.
    const HANDLE self = GetCurrentProcess();
    const std::vector<void*> originals = inheritedHandleList({input, output, error});
    std::vector<Handle> copies;
    std::vector<HANDLE> inherited;
    for (void* original : originals) {
        HANDLE copy = nullptr;
        // On failure the copies already made are closed by their Handle owners.
        if (!DuplicateHandle(self, original, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return false;
        copies.emplace_back(copy);
        inherited.push_back(copy);
    }
    // Maps each standard handle to its copy; a null or invalid original has none, and the child
    // gets null for it.
    const auto copyOf = [&](void* original) -> HANDLE {
        for (std::size_t i = 0; i < originals.size(); ++i)
            if (originals[i] == original) return inherited[i];
        return nullptr;
    };
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = copyOf(input);
    si.StartupInfo.hStdOutput = copyOf(output);
    si.StartupInfo.hStdError = copyOf(error);

    SIZE_T size = 0;
    // This call only reports the size needed for one attribute and fails by design.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<AttributeList*>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    const Owned<AttributeList, deleteAttributeList> attributeList(attributes);
    // With no handle to pass, inheritance is off altogether and no empty handle list is set.
    const BOOL inherit = inherited.empty() ? FALSE : TRUE;
    if (inherit && !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                              inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return false;
    si.lpAttributeList = attributes;
    PROCESS_INFORMATION pi{};
    // EXTENDED_STARTUPINFO_PRESENT makes CreateProcessW read the attribute list, so with
    // inheritance on only the listed copies reach the child. Our copies are closed when this
    // function returns; the child keeps its own.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &si.StartupInfo, &pi))
        return false;
    // The caller owns both handles from here on.
    process = pi.hProcess;
    thread = pi.hThread;
    return true;
}

fs::path executableDirectory() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return fs::current_path();
        if (n < name.size()) return fs::path(name.substr(0, n)).parent_path();
        // GetModuleFileNameW returns the full buffer size when it cut the name short, so the
        // buffer doubles until the name fits.
        name.resize(name.size() * 2);  // cut short: a longer buffer
    }
}

}  // namespace qvx
