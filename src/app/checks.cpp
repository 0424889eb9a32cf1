#include "app/checks.h"

#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"

namespace qvx {

void waitForEnter() { readLine(""); }

void warnWithoutSuperAdmin(const Json& umgebung, const std::string& loginUser, std::string_view code) {
    const Json* role = findMember(umgebung, "ROLE");
    if (role && *role == "SuperAdmin") return;
    const Json* user = findMember(umgebung, "USER");
    printAndLog(red("\nAchtung: Der Benutzer '" + (user ? displayText(*user) : loginUser) +
                    "' hat keine SuperAdmin-Berechtigung (" + std::string(code) +
                    ")! Dadurch können mehrere Konfigurationen nicht vorgenommen werden!\nDrücken Sie [ENTER], wenn "
                    "Sie trotzdem fortfahren wollen ..."));
    waitForEnter();
}

void reportVersionCheckNotPossible(std::string_view code) {
    printAndLog(red("\nAchtung: Die Versionsprüfung konnte nicht durchgeführt werden (" + std::string(code) +
                    ")! Bitte fahren Sie nur mit [ENTER] fort, wenn die Produktversion der beiden Konnektoren "
                    "identisch ist ..."));
    waitForEnter();
}

bool declaresReferenceEnvironment(const Json& umgebung) {
    const Json* productive = findMember(umgebung, "IS_PRODUCTIVE");
    return productive && *productive == false;
}

void markReferenceEnvironment(Konnektor& konnektor, const Json& umgebung) {
    if (declaresReferenceEnvironment(umgebung)) konnektor.setDevEnv();
}

}  // namespace qvx
