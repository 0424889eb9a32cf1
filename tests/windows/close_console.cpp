// Plays the last moments of quorvex.exe after its console window was closed: it logs a line, holds
// the service named as its one argument as stopped, as the PELTIS step does, and calls the console
// handler with the close event, which no call of the system can send; then it ends as the system
// ends a program whose handler has returned. Started with the helper's option, it is the helper
// that the handler hands a service still stopping to, as quorvex.exe is.
#include <windows.h>

#include "platform/interrupt.h"
#include "platform/services.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"

int wmain(int argc, wchar_t** argv) {
    if (const auto service = qvx::serviceToStartOnceStopped(0, nullptr)) return qvx::startServiceOnceStopped(*service);
    if (argc != 2) return 2;
    qvx::printAndLog("Vor dem Schließen");
    qvx::addCloseAction(qvx::closeLogForExit);
    qvx::holdStoppedService(qvx::narrow(argv[1]));
    const int handled = qvx::consoleControlHandler(CTRL_CLOSE_EVENT);
    ExitProcess(handled ? 0 : 1);
}
