#pragma once
#include <chrono>
#include <stdexcept>

namespace qvx {

// Raised at the next blocking point (console read, pause, network transfer, child process wait)
// after the technician pressed Ctrl+C. Only the outer loop catches it.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("Abbruch mit Strg+C") {}
};

// Raised when standard input has ended (closed pipe, Ctrl+D / Ctrl+Z at a prompt): no answer can
// ever come, so the program ends instead of asking again forever.
class InputClosed : public std::runtime_error {
public:
    InputClosed() : std::runtime_error("Standardeingabe geschlossen") {}
};

// Installs the Ctrl+C handler. It only sets a flag; blocking calls are made so that the signal
// cuts them short (no automatic restart), and each one then checks the flag.
void installInterruptHandler();

bool interruptRequested();
void clearInterrupt();
void throwIfInterrupted();

// A pause that Ctrl+C cuts short (then throws Interrupted).
void pauseFor(std::chrono::milliseconds duration);

// When the console window is closed while the program runs, a held service is started again
// (services.h) and then every action added here runs, in the order added. Windows ends the
// program a few seconds after the close; a program linked with user32, as this one is, gets no
// event for a logoff or shutdown, so the close is the one event there is. Elsewhere nothing calls
// the actions.
using CloseAction = void (*)();
void addCloseAction(CloseAction action);

#ifdef _WIN32
// The handler the system calls for Ctrl+C, Ctrl+Break and the close of the console window, on a
// thread of its own; TRUE when it handled the event. No call of the system sends a close event,
// so a test calls it directly.
int consoleControlHandler(unsigned long event);

// An event (a HANDLE) that Ctrl+C signals, so a wait on a process or on input can include it.
// Null before installInterruptHandler.
void* interruptWakeEvent();
#else
// Becomes readable when Ctrl+C is pressed, so a wait on input can include it: a signal that
// arrives just before a blocking read can then not be missed.
int interruptWakeFd();
#endif

}  // namespace qvx
