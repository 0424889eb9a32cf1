/*
 * Wraps runMenu so that an unexpected failure brings the menu back with a fresh state, while
 * Ctrl+C or closed input end the program. The inner try passes Interrupted and InputClosed on to
 * the outer handlers and reports any other exception. It then waits for Enter before looping. The
 * outer handlers turn those two exceptions into exit statuses.
 */
#include "app/outer_loop.h"

#include "app/Quorvex.h"
#include "app/unexpected_failure.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "report/QVX_Logging.h"

namespace qvx {
namespace {

// The shell convention for a program ended by SIGINT (128 + 2).
constexpr int kExitInterrupted = 130;
constexpr int kExitInputClosed = 1;

int endAfterInterrupt() {
    printAndLog(yellow("\n--------------------"));
    printAndLog(
        yellow("Quorvex wurde mit der Tastenkombination [Strg+C] beendet.\n"
               "Drücken Sie [Enter], um dieses Fenster zu schließen."));
    clearInterrupt();
    try {
        readLine("");
    } catch (const std::exception&) {  // a second Ctrl+C or closed input: just end
    }
    return kExitInterrupted;
}

int endAfterInputClosed() {
    printAndLog(yellow("\nDie Eingabe wurde geschlossen; Quorvex wird beendet."));
    return kExitInputClosed;
}

}  // namespace

int runGuarded(AIS_Dispatcher& ais) {
    for (;;) {
        try {
            try {
                return runMenu(ais);
            } catch (const Interrupted&) {
                throw;
            } catch (const InputClosed&) {
                throw;
            } catch (...) {
                // The loop then calls runMenu again, which builds a new MenuState, so the session
                // and set-up state are lost.
                reportUnexpectedFailure(AfterFailure::BackToMenu);
            }
            // An interrupt or closed input during this wait also reaches the outer handlers.
            readLine("");
        } catch (const Interrupted&) {
            return endAfterInterrupt();
        } catch (const InputClosed&) {
            return endAfterInputClosed();
        }
    }
}

}  // namespace qvx
