#ifndef _WIN32
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace qvx {
namespace {

volatile sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

}  // namespace

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // deliberately no SA_RESTART: blocking reads must return EINTR
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool interruptRequested() { return g_interrupted != 0; }
void clearInterrupt() { g_interrupted = 0; }

void throwIfInterrupted() {
    if (interruptRequested()) throw Interrupted();
}

void pauseFor(std::chrono::milliseconds duration) {
    throwIfInterrupted();
    if (duration.count() <= 0) return;
    timespec remaining{static_cast<time_t>(duration.count() / 1000),
                       static_cast<long>((duration.count() % 1000) * 1000000)};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) throwIfInterrupted();
    throwIfInterrupted();
}

}  // namespace qvx
#endif
