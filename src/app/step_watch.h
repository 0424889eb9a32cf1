#pragma once
#include <string_view>

namespace qvx {

// Where phase 2 stands, seen from outside, like the steps of writing a file
// (platform/write_steps.h): each step's start ("2b") and end ("2b Ende"). The program itself does
// nothing there; a test build notes where in the session log each mark falls, so that a test can
// tell which step showed which line.
void markSetupProgress(std::string_view mark);

using SetupProgressWatcher = void (*)(std::string_view mark);
void watchSetupProgress(SetupProgressWatcher watcher);

}  // namespace qvx
