#include "ais/QVX_AIS_NoAIS.h"

#include "report/QVX_Logging.h"

namespace qvx {

AisInfo NoAIS::gatherInformation(const std::string&, const KonnektorInfo&) { return Json::object(); }

// Nothing is configured here, and the set-up must not read as if it had been: the client systems
// are the technician's to point at the new Konnektor.
bool NoAIS::configureAIS(const std::string&, KonnektorInfo&, const AisHandover&) {
    printAndLog(
        yellow("[!] Keine Praxissoftware gefunden – bitte die Clientsysteme von Hand auf den neuen Konnektor einrichten!"));
    return true;
}

Json NoAIS::check() {
    Json results = Json::object();
    results["Standalone ausgeführt"] = "Ja";
    return results;
}

std::optional<std::string> NoAIS::getClientCertificateName() { return std::nullopt; }

std::string NoAIS::renderHTML(const AisInfo&) {
    return "<div class='bigcard'><h2>AIS / ZIS</h2>\n"
           "<h3>Quorvex wurde ohne Spezifizierung eines AIS/ZIS ausgeführt.</h3>\n"
           "</div>";
}

}  // namespace qvx
