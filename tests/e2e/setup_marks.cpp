// Linked only into the test build of the program (quorvex-killable): with the environment variable
// QUORVEX_TEST_SETUP_MARKS=FILE it appends one line to FILE at each mark of phase 2 (a step's start
// and end): the mark, a tab and the size of the session log at that moment, so that a test can cut
// the log into the steps' parts. Unset, it does nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/step_watch.h"
#include "report/QVX_Logging.h"

namespace {

std::string g_marksFile;

void noteMark(std::string_view mark) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(qvx::kLogFile, ec);
    std::ofstream(g_marksFile, std::ios::app) << mark << '\t' << (ec ? 0 : size) << '\n';
}

// Before main, like the write-step hook beside it.
[[maybe_unused]] const bool g_marking = [] {
    const char* file = std::getenv("QUORVEX_TEST_SETUP_MARKS");
    if (file && *file) {
        g_marksFile = file;
        qvx::watchSetupProgress(noteMark);
    }
    return true;
}();

}  // namespace
