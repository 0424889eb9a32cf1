/*
 * Handles Ctrl+C and the console close on Windows through one console control handler. Ctrl+C and
 * Ctrl+Break set an atomic flag and signal an event that pauses and process waits include; a close
 * first restarts the held service, then runs the registered close actions. installInterruptHandler
 * creates the event once and registers the handler; before that, pauses fall back to Sleep.
 */
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/interrupt.h"
#include "platform/services.h"

namespace qvx {
namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_wakeEvent = nullptr;  // signalled by Ctrl+C so that pauses and waits end at once

std::mutex g_closeActionsMutex;
std::vector<CloseAction> g_closeActions;

BOOL WINAPI onConsoleCtrl(DWORD type) { return consoleControlHandler(type); }

}  // namespace

int consoleControlHandler(unsigned long type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        g_interrupted = true;
        if (g_wakeEvent) SetEvent(g_wakeEvent);
        return TRUE;
    }
    if (type != CTRL_CLOSE_EVENT) return FALSE;
    // The service first: of all that the close may cut short, a practice without KIM weighs most.
    try {
        startHeldService();
    } catch (...) {}
    std::vector<CloseAction> actions;
    {
        const std::lock_guard lock(g_closeActionsMutex);
        // The list is copied under the lock and run outside it, so an action may call
        // addCloseAction without deadlocking on the non-recursive mutex.
        actions = g_closeActions;
    }
    for (const CloseAction action : actions) action();
    return TRUE;
}

void addCloseAction(CloseAction action) {
    const std::lock_guard lock(g_closeActionsMutex);
    g_closeActions.push_back(action);
}

void installInterruptHandler() {
    // Manual-reset: the event stays signalled for every wait until clearInterrupt resets it.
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
