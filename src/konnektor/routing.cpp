// Routing test: can this PC reach services of the TI? Talks to the TI directly, not to the
// Konnektor's administration.
#include "konnektor/QVX_Konnektor.h"
#include "net/transfer_failure.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kRoutingTimeLimit{5};

std::vector<std::string> routingTargets(bool referenceEnvironment) {
    if (referenceEnvironment)
        return {"https://" + settings::host("QUORVEX_HOST_ROUTING_REF", "erp-ref.zentral.erp.splitdns.ti-dienste.de") + "/"};
    // The reference environment's identity provider serves as the target in production mode too.
    return {"https://" + settings::host("QUORVEX_HOST_ROUTING", "idp-ref.zentral.idp.splitdns.ti-dienste.de") +
            "/.well-known/openid-configuration"};
}

}  // namespace

bool Konnektor::checkRouting() {
    Step step("checkRouting");
    const auto targets = routingTargets(DEV_ENV_);
    printAndLog("Routing für Bestandsnetze & TI-Dienste testen ...");
    bool allReachable = true;
    for (const auto& url : targets) {
        HttpSession probe(SessionOptions{.verifyPeer = false, .useProxy = true, .caFile = {}});
        HttpResponse answer;
        try {
            answer = probe.get(url, {}, TransferLimits{kRoutingTimeLimit});
        } catch (const TransportError& e) {
            printAndLog(red(" > [X] '" + url + "' nicht erreichbar (F301)!" + failureReason(e)));
            allReachable = false;
            continue;
        }
        if (answer.status < 400) {
            printAndLog(green(" > [√] '" + url + "' ist erreichbar."));
        } else {
            printAndLog(red(" > [X] '" + url + "' hat nicht mit 'OK' geantwortet (F302)!" + failureReason(answer)));
            allReachable = false;
        }
    }
    return allReachable;
}

}  // namespace qvx
