// Menu entries whose work is still being built answer with a notice instead of doing anything.
#include "app/workflow.h"
#include "report/QVX_Logging.h"

namespace qvx {
namespace {

void notYetAvailable() { printAndLog(yellow(" > Dieser Schritt ist in dieser Version noch nicht verfügbar.")); }

}  // namespace

void runP1(Konnektor&, AIS_Dispatcher&) { notYetAvailable(); }
std::optional<CaptureResult> gatherInfo(Konnektor&, AIS_Dispatcher&) {
    notYetAvailable();
    return std::nullopt;
}
void deregisterKonnektor(Konnektor&) { notYetAvailable(); }
bool createProtocol1(std::optional<double>, AIS_Dispatcher&) {
    notYetAvailable();
    return false;
}
Json preAndPostCheck(Konnektor&, AIS_Dispatcher&) {
    notYetAvailable();
    return Json::object();
}
void printCheckResults(const Json&) {}
void configNew(Konnektor&, AIS_Dispatcher&) { notYetAvailable(); }
std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor&) {
    notYetAvailable();
    return std::nullopt;
}
void setKonnektorConfigs(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
void configureZertifikatsdienst(Konnektor&, KonnektorInfo&) { notYetAvailable(); }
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
void askForKonnektorReboot(Konnektor&) { notYetAvailable(); }

}  // namespace qvx
