#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace qvx {
namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_wakeEvent = nullptr;  // signalled by Ctrl+C so that pauses and waits end at once

// The system calls this on a thread of its own.
BOOL WINAPI onConsoleCtrl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        g_interrupted = true;
        if (g_wakeEvent) SetEvent(g_wakeEvent);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void installInterruptHandler() {
    if (!g_wakeEvent) g_wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
}

void* interruptWakeEvent() { return g_wakeEvent; }

bool interruptRequested() { return g_interrupted; }

void clearInterrupt() {
    g_interrupted = false;
    if (g_wakeEvent) ResetEvent(g_wakeEvent);
}

void throwIfInterrupted() {
    if (interruptRequested()) throw Interrupted();
}

void pauseFor(std::chrono::milliseconds duration) {
    throwIfInterrupted();
    if (duration.count() > 0) {
        if (g_wakeEvent) WaitForSingleObject(g_wakeEvent, static_cast<DWORD>(duration.count()));
        else Sleep(static_cast<DWORD>(duration.count()));
    }
    throwIfInterrupted();
}

}  // namespace qvx
