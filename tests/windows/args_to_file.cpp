// Writes the arguments it received, each followed by "|", as UTF-8 to the file "received" in the
// working directory and the folder it was started from to "started_from" (which of several
// copies ran), and exits with the number of arguments (or with ARGS_TO_FILE_EXIT, when set). The
// C runtime splits the command line, as it does for every program started there. With
// ARGS_TO_FILE_EVENT set to the number of an event handle of its starter it signals that event
// through the same number: the starter sees it signalled only when the handle was inherited.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/wide_text.h"

int wmain(int argc, wchar_t** argv) {
    std::string received;
    for (int i = 1; i < argc; ++i) received += qvx::narrow(argv[i]) + "|";
    qvx::writeFileAtomically("received", received);
    qvx::writeFileAtomically("started_from", qvx::utf8Text(qvx::executableDirectory()));
    if (const char* number = std::getenv("ARGS_TO_FILE_EVENT"))
        SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(number, nullptr, 10))));
    if (const char* code = std::getenv("ARGS_TO_FILE_EXIT")) return std::atoi(code);
    return argc - 1;
}
