/*
 * Handles Ctrl+C on POSIX with a self-pipe: the SIGINT handler sets a flag and writes one byte to
 * a non-blocking pipe, and waits poll the pipe's read end beside their own descriptors.
 * installInterruptHandler must run first; until then both pipe ends are -1 and waits rely on the
 * signal cutting them short. clearInterrupt resets the flag and empties the pipe, so a later wait
 * does not wake at once on an old byte.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/interrupt.h"

namespace qvx {
namespace {

volatile sig_atomic_t g_interrupted = 0;
int g_wakePipe[2] = {-1, -1};

extern "C" void onInterrupt(int) {
    // The write can change errno; restoring it keeps the interrupted code's own error value.
    const int saved = errno;
    g_interrupted = 1;
    if (g_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &byte, 1);
    }
    errno = saved;
}

void drainWakePipe() {
    char buf[64];
    if (g_wakePipe[0] >= 0)
        while (::read(g_wakePipe[0], buf, sizeof buf) > 0) {}
}

}  // namespace

void installInterruptHandler() {
    // On failure both ends stay -1, so the handler skips the write and pauseFor polls no
    // descriptor.
    if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // deliberately no SA_RESTART: blocking reads must return EINTR
    // Neither can fail with these arguments.
    (void)sigaction(SIGINT, &sa, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

void addCloseAction(CloseAction) {}

bool interruptRequested() { return g_interrupted != 0; }
void clearInterrupt() {
    g_interrupted = 0;
    drainWakePipe();
}

int interruptWakeFd() { return g_wakePipe[0]; }

void throwIfInterrupted() {
    if (interruptRequested()) throw Interrupted();
}

void pauseFor(std::chrono::milliseconds duration) {
    using clock = std::chrono::steady_clock;
    throwIfInterrupted();
    const auto end = clock::now() + duration;
    for (auto now = clock::now(); now < end; now = clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        pollfd wake{g_wakePipe[0], POLLIN, 0};
        ::poll(&wake, g_wakePipe[0] >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left + 1, 60000)));
        throwIfInterrupted();
    }
}

}  // namespace qvx
