#include "platform/write_steps.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

long killStep() {
    static const long step = [] {
        const char* value = std::getenv("QUORVEX_TEST_KILL_AT_WRITE_STEP");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    return step;
}

long g_stepsDone = 0;

}  // namespace

void writeStepDone() {
    if (killStep() <= 0 || ++g_stepsDone != killStep()) return;
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 137);
#else
    ::kill(::getpid(), SIGKILL);
#endif
}

}  // namespace qvx
