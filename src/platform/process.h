#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// Starts a program with the given arguments (args[0] is the program), its output going to our
// console, and waits for it to end. Returns its exit code. Throws std::runtime_error when it cannot
// be started and Interrupted after Ctrl+C.
int runProgram(const std::vector<std::string>& args);

// The same, with the program's output and error output discarded: for tools that report through
// files and exit codes, whose chatter the technician need not see.
int runProgramDiscardingOutput(const std::vector<std::string>& args);

// Starts a program from one command line, without a shell, its output and error output discarded,
// and waits for it to end. The program is the one findProgram finds for the line's first
// argument. On Windows the line goes to the system as it is; elsewhere it is split as the Windows
// C runtime splits a program's command line (splitWindowsCommandLine), so the program receives
// the same arguments everywhere. Exit code and errors as runProgram.
int runCommandLineDiscardingOutput(const std::string& commandLine);

// Looks a program up: a name with a directory part is taken as is; otherwise the working
// directory, then every directory of PATH. Every function above starts the program found here,
// also on Windows, where the system on its own would look beside quorvex.exe first.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// A program of the operating system, never one from the working directory (often the practice
// software's folder): on Windows `name` is taken below the system directory (System32), elsewhere
// it is looked up in PATH. Nothing when it is not there.
std::optional<std::filesystem::path> findSystemProgram(const std::string& name);

// The directory that holds the running executable.
std::filesystem::path executableDirectory();

#ifdef _WIN32
// Starts `application` with `commandLine`, handing it `input`, `output` and `error` (HANDLEs; null
// for none) as its standard handles and no other handle of this program: left to itself the
// system would pass on every inheritable one (a file the C runtime holds open, the pipe of another
// start), and the started program would keep it open as long as it runs. `flags` go to
// CreateProcessW. On success `process` and `thread` hold the new process's handles.
bool startWithStandardHandles(const std::filesystem::path& application, std::wstring& commandLine, void* input, void* output,
                              void* error, unsigned long flags, void*& process, void*& thread);
#endif

}  // namespace qvx
