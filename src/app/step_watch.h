#pragma once
#include <string_view>

namespace qvx {

// The start of each step of phase 2, seen from outside, like the steps of writing a file
// (platform/write_steps.h): the program itself does nothing there; a test build notes where in the
// session log each step begins, so that a test can tell which step showed which line.
void setupStepStarting(std::string_view id);

using SetupStepWatcher = void (*)(std::string_view id);
void watchSetupSteps(SetupStepWatcher watcher);

}  // namespace qvx
