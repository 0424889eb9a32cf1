// Security requirements, clock, restart and deregistration of the Konnektor.
#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "konnektor/required_data.h"
#include "platform/clock.h"
#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {

bool Konnektor::disableTLS() {
    Step step("disableTLS");
    Json sign = requireData(retrieveData(endpoint::signservice), endpoint::signservice);
    if (sign.at("SAK_COMFORT_SIGNATURE") != "DISABLE") {
        sign["SAK_COMFORT_SIGNATURE"] = "DISABLE";
        if (!storeData(endpoint::signservice, sign)) {
            printAndLog(red("[X] Komfortsignatur konnte nicht temporär deaktiviert werden!"));
            return false;
        }
    }
    Json clients = requireData(retrieveData(endpoint::clientsysteme), endpoint::clientsysteme);
    if (clients.at("ANCL_TLS_MANDATORY") != "DISABLE" || clients.at("ANCL_CAUT_MANDATORY") != "DISABLE") {
        clients["ANCL_TLS_MANDATORY"] = "DISABLE";
        clients["ANCL_CAUT_MANDATORY"] = "DISABLE";
        if (!storeData(endpoint::clientsysteme, clients)) {
            printAndLog(red("[X] TLS konnte nicht temporär deaktiviert werden!"));
            return false;
        }
    }
    return true;
}

bool Konnektor::makeTLSMandatory() {
    Step step("makeTLSMandatory");
    Json clients = requireData(retrieveData(endpoint::clientsysteme), endpoint::clientsysteme);
    if (clients.at("ANCL_TLS_MANDATORY") == "ENABLE") {
        printAndLog(green("[√] TLS ist bereits verpflichtend -> Keine Änderung"));
        return true;
    }
    clients["ANCL_TLS_MANDATORY"] = "ENABLE";
    clients["ANCL_CAUT_MANDATORY"] = "ENABLE";
    if (!storeData(endpoint::clientsysteme, clients)) return false;
    printAndLog(green("[√] TLS wurde auf verpflichtend gesetzt!"));
    return true;
}

void Konnektor::setTime() {
    Step step("setTime");
    const std::string now = nowAsConsoleStamp();
    if (performData(endpoint::setSystemtime, Json{{"TIME_TO_SET", now}})) {
        printAndLog(green("[√] Konnektor-Systemzeit wurde eingestellt auf " + now));
    } else {
        printAndLog(red("[X] Konnektor-Systemzeit konnte nicht eingestellt werden (F251)!"));
    }
}

void Konnektor::reboot() {
    Step step("reboot");
    performData(endpoint::reboot, Json::object());  // a refusal has been reported; the notice follows anyway
    printAndLog(green("Der Konnektor wird neu gestartet. Dies wird einige Zeit in Anspruch nehmen."));
}

void Konnektor::deregister() {
    Step step("deregister");
    // What the Konnektor reports now counts, not what a saved record says.
    const Json registration = requireData(retrieveData(endpoint::registrationservice), endpoint::registrationservice);
    const Json parameters = {{"MGM_ZGDP_CONTRACTID", registration.at("MGM_ZGDP_CONTRACTID")},
                             {"MGM_ZGDP_SMCB", registration.at("MGM_ZGDP_SMCB")}};
    if (performData(endpoint::deregister, parameters)) {
        printAndLog(green("[√] Der Konnektor wurde erfolgreich deregistriert!"));
    } else {
        printAndLog(red("[X] Der Konnektor konnte nicht deregistriert werden (F111)!"));
    }
}

}  // namespace qvx
