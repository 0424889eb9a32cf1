#include "ais/QVX_AIS_NoAIS.h"

namespace qvx {

AisInfo NoAIS::gatherInformation(const std::string&, const KonnektorInfo&) { return Json::object(); }

// Standalone: there is nothing to configure.
bool NoAIS::configureAIS(const std::string&, KonnektorInfo&, const AisHandover&) { return true; }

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
