#include <cstring>
#include <exception>
#include <string>

#include "ais/QVX_AIS_Dispatcher.h"
#include "app/Quorvex.h"
#include "app/outer_loop.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/services.h"
#include "report/QVX_Logging.h"
#include "trace/exchange_trace.h"

int main(int argc, char** argv) {
    using namespace qvx;
    // Started as its own helper for the KIM service after its window was closed: hidden, it has
    // no console of the technician's to prepare and nothing to say.
    if (const auto service = serviceToStartOnceStopped(argc, argv)) return startServiceOnceStopped(*service);
    // First of all, so that every message, the earliest included, shows as it is meant to.
    setUpConsole();
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        writeConsole(std::string("Quorvex ") + kVersion + "\n");
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        writeConsole(helpText());
        return 0;
    }
    if (argc > 1) {
        writeConsoleError(std::string("Unbekanntes Argument '") + argv[1] + "'. Hilfe: quorvex --help\n");
        return 2;
    }
    installInterruptHandler();
    addCloseAction(closeLogForExit);
    try {
        // Before anything else is shown or asked, so that the trace holds the whole run.
        const auto trace = ExchangeTrace::startFromEnvironment(std::string("Quorvex ") + kVersion);
        // The adapter is chosen once, before anything is shown; its constructor may report.
        AIS_Dispatcher AIS;
        setConsoleTitle(std::string("Quorvex v") + kVersion);
        printBanner();
        hintAtMissingAdministratorRights(AIS);
        const int status = runGuarded(AIS);
        if (trace) trace->finish(status);
        return status;
    } catch (const std::exception& e) {
        writeConsoleError(std::string(e.what()) + "\n");
        return 2;
    }
}
