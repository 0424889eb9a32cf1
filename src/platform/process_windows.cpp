#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

enum class Output { Inherited, Discarded };

constexpr DWORD kInterruptCheckMs = 100;
constexpr UINT kExitInterrupted = 130;

std::wstring widen(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return w;
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// The null device, inheritable, as the program's output and error output.
HANDLE openNullDevice() {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    return CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// `application` null: the system finds the program from the command line, as it does for any
// command line. A Ctrl+C reaches a console program by itself; a program with a window of its own
// does not get it, so it is ended here.
int startAndWait(const std::wstring* application, std::wstring commandLine, Output output, const std::string& name) {
    throwIfInterrupted();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const Handle nul(output == Output::Discarded ? openNullDevice() : nullptr);
    if (output == Output::Discarded) {
        if (!nul.get()) throw std::runtime_error("NUL kann nicht geöffnet werden");
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = nul.get();
        si.hStdError = nul.get();
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application ? application->c_str() : nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, &pi))
        throw std::runtime_error("Programm '" + name + "' konnte nicht gestartet werden");
    const Handle process(pi.hProcess);
    const Handle thread(pi.hThread);
    while (WaitForSingleObject(process.get(), kInterruptCheckMs) == WAIT_TIMEOUT) {
        if (interruptRequested()) {
            TerminateProcess(process.get(), kExitInterrupted);
            WaitForSingleObject(process.get(), INFINITE);
            throw Interrupted();
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    throwIfInterrupted();
    return static_cast<int>(code);
}

std::wstring joinQuoted(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line += L' ';
        line += widen(quoteWindowsArgument(a));
    }
    return line;
}

}  // namespace

std::optional<fs::path> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const fs::path p(name);
    std::error_code ec;
    if (p.has_parent_path()) return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
    if (fs::is_regular_file(fs::current_path() / p, ec)) return fs::current_path() / p;
    wchar_t found[MAX_PATH];
    if (SearchPathW(nullptr, widen(name).c_str(), L".exe", MAX_PATH, found, nullptr) > 0) return fs::path(found);
    return std::nullopt;
}

int runProgram(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("runProgram: no program given");
    return startAndWait(nullptr, joinQuoted(args), Output::Inherited, args[0]);
}

// The program is taken from where findProgram finds it (working directory first), as elsewhere.
int runProgramDiscardingOutput(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("runProgram: no program given");
    const auto program = findProgram(args[0]);
    if (!program) throw std::runtime_error("Programm '" + args[0] + "' nicht gefunden");
    const std::wstring application = program->wstring();
    return startAndWait(&application, joinQuoted(args), Output::Discarded, args[0]);
}

int runCommandLineDiscardingOutput(const std::string& commandLine) {
    const auto args = splitWindowsCommandLine(commandLine);
    return startAndWait(nullptr, widen(commandLine), Output::Discarded, args.front());
}

fs::path executableDirectory() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n)).parent_path();
}

}  // namespace qvx
#endif
