// Menu entries whose work is still being built answer with a notice instead of doing anything.
#include "app/workflow.h"
#include "report/QVX_Logging.h"

namespace qvx {
namespace {

// Only prints a notice; nothing is read or changed.
void notYetAvailable() { printAndLog(yellow(" > Dieser Schritt ist in dieser Version noch nicht verfügbar.")); }

}  // namespace

// Each of these ignores its arguments. Those returning optionals give nothing, as if the step had
// failed, so callers stop where they would on a failure.
void configNew(Konnektor&, AIS_Dispatcher&) { notYetAvailable(); }
std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor&) {
    notYetAvailable();
    return std::nullopt;
}
void setKonnektorConfigs(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
void configureZertifikatsdienst(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
// Hands back the record it was given, unchanged, so a caller continues with the same info.
KonnektorInfo& configureKartenterminals(Konnektor&, KonnektorInfo& info) {
    notYetAvailable();
    return info;
}
void showSMCBs(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
std::optional<Json> chooseAndVerifySMCB(Konnektor&, KonnektorInfo&) {
    notYetAvailable();
    return std::nullopt;
}
void configureAuthentication(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
void registerKonnektor(Konnektor&, KonnektorInfo&, const std::optional<Json>&) { notYetAvailable(); }
void configureAIS(Konnektor&, KonnektorInfo&, AIS_Dispatcher&) { notYetAvailable(); }

}  // namespace qvx
