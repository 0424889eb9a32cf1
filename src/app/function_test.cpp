// The function test before and after the swap.
#include "app/workflow.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

// Key shared by preAndPostCheck, which writes it, and routingPassed, which reads it, so both must
// use this exact text.
constexpr const char* kRoutingCheck = "Routing für Bestandsnetze";

}  // namespace

Json preAndPostCheck(Konnektor& konnektor, AIS_Dispatcher& ais, RoutingProbe* routing) {
    Step step("preAndPostCheck");
    printAndLog(yellow("\n --- Funktionstest --- \n"));
    // Without the environment flag the routing test takes the production target.
    konnektor.readEnvironment();
    Json results = Json::object();
    results[kRoutingCheck] = konnektor.checkRouting(routing);
    // The AIS results go under record::ais, which printCheckResults expects and lists separately.
    results[record::ais] = ais.check();
    return results;
}

bool routingPassed(const Json& checkResults) {
    const Json* routing = findMember(checkResults, kRoutingCheck);
    // Only a JSON true passes: a missing entry, false or any other value counts as failed.
    return routing && *routing == true;
}

void printCheckResults(const Json& checkResults) {
    std::string text = "\nErgebnis des Funktionstests:\n";
    for (const auto& [name, value] : checkResults.items()) {
        // AIS entries are skipped here and listed, nested, after all the other checks.
        if (name == record::ais) continue;
        text += " - " + name + ": " + displayText(value) + "\n";
    }
    text += " - AIS:\n";
    for (const auto& [name, value] : checkResults.at(record::ais).items())
        text += "    - " + name + ": " + displayText(value) + "\n";
    // Console only; the results are not logged here.
    printConsoleOnly(text);
}

}  // namespace qvx
