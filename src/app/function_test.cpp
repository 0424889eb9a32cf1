// The function test before and after the swap.
#include "app/workflow.h"
#include "konnektor/endpoints.h"
#include "konnektor/umgebung.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {

Json preAndPostCheck(Konnektor& konnektor, AIS_Dispatcher& ais, RoutingProbe* routing) {
    Step step("preAndPostCheck");
    printAndLog(yellow("\n --- Funktionstest --- \n"));
    // Without the environment flag the routing test takes the production target.
    const auto umgebung = konnektor.retrieveData(endpoint::umgebung);
    if (referenceEnvironmentIn(umgebung)) konnektor.setDevEnv();
    Json results = Json::object();
    results["Routing für Bestandsnetze"] = konnektor.checkRouting(routing);
    results[record::ais] = ais.check();
    return results;
}

void printCheckResults(const Json& checkResults) {
    std::string text = "\nErgebnis des Funktionstests:\n";
    for (const auto& [name, value] : checkResults.items()) {
        if (name == record::ais) continue;
        text += " - " + name + ": " + displayText(value) + "\n";
    }
    text += " - AIS:\n";
    for (const auto& [name, value] : checkResults.at(record::ais).items())
        text += "    - " + name + ": " + displayText(value) + "\n";
    printConsoleOnly(text);
}

}  // namespace qvx
