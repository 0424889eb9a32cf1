// Linked only into the test build of the program (quorvex-killable), at the marks of phase 2 (a
// step's start and end):
// - QUORVEX_TEST_SETUP_MARKS=FILE appends one line to FILE at each mark: the mark, a tab and the
//   size of the session log at that moment, so that a test can cut the log into the steps' parts;
// - QUORVEX_TEST_KILL_AT_SETUP_MARK=MARK ends the program by SIGKILL at that mark (e.g. "2e": as
//   step 2e begins), as a power cut or a forced end would.
// Unset, they do nothing.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/step_watch.h"
#include "report/QVX_Logging.h"

namespace {

std::string g_marksFile;
std::string g_killMark;

void atMark(std::string_view mark) {
    if (!g_marksFile.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(qvx::kLogFile, ec);
        std::ofstream(g_marksFile, std::ios::app) << mark << '\t' << (ec ? 0 : size) << '\n';
    }
    if (!g_killMark.empty() && mark == g_killMark) ::kill(::getpid(), SIGKILL);
}

// Before main, like the write-step hook beside it.
[[maybe_unused]] const bool g_marking = [] {
    const char* file = std::getenv("QUORVEX_TEST_SETUP_MARKS");
    const char* kill = std::getenv("QUORVEX_TEST_KILL_AT_SETUP_MARK");
    if (file && *file) g_marksFile = file;
    if (kill && *kill) g_killMark = kill;
    if (!g_marksFile.empty() || !g_killMark.empty()) qvx::watchSetupProgress(atMark);
    return true;
}();

}  // namespace
