// Routing test: can this PC reach services of the TI? Talks to the TI directly, not to the
// Konnektor's administration.
#include <optional>

#include "konnektor/routing_probe.h"
#include "konnektor/settings.h"
#include "net/transfer_failure.h"
#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {

bool SettingsOperations::checkRouting(RoutingProbe* started) {
    Step step("checkRouting");
    const bool referenceEnvironment = access().DEV_ENV();
    // A probe started for another environment asks the wrong targets: it is given up, and has
    // stopped, before the right ones are asked.
    if (started && started->referenceEnvironment() != referenceEnvironment) {
        started->abandon();
        started = nullptr;
    }
    std::optional<RoutingProbe> own;
    if (!started) started = &own.emplace(referenceEnvironment);
    printAndLog("Routing für Bestandsnetze & TI-Dienste testen ...");
    bool allReachable = true;
    for (const auto& [url, answer, failure] : started->answers()) {
        if (failure) {
            printAndLog(red(" > [X] '" + url + "' nicht erreichbar (F301)!" + failureReason(*failure)));
            allReachable = false;
        } else if (answer->status < 400) {
            printAndLog(green(" > [√] '" + url + "' ist erreichbar."));
        } else {
            printAndLog(red(" > [X] '" + url + "' hat nicht mit 'OK' geantwortet (F302)!" + failureReason(*answer)));
            allReachable = false;
        }
    }
    return allReachable;
}

}  // namespace qvx
