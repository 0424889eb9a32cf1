// Linked only into the test build of the program (quorvex-killable): with the environment variable
// QUORVEX_TEST_KILL_AT_WRITE_STEP=N it ends itself by SIGKILL right after the N-th step of writing
// a file in the run, as a power cut or a forced end would; unset, it runs as the shipped program.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/write_steps.h"

namespace {

long g_killStep = 0;
long g_stepsDone = 0;

void killAtChosenStep() {
    if (++g_stepsDone == g_killStep) ::kill(::getpid(), SIGKILL);
}

// Before main: the watcher is in place before the program writes its first file.
[[maybe_unused]] const bool g_watching = [] {
    const char* value = std::getenv("QUORVEX_TEST_KILL_AT_WRITE_STEP");
    g_killStep = value ? std::strtol(value, nullptr, 10) : 0L;
    if (g_killStep > 0) qvx::watchWriteSteps(killAtChosenStep);
    return true;
}();

}  // namespace
