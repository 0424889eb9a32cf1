/*
 * Prints the red warnings shared by both phases. Two of them then block until the technician
 * presses ENTER, while the version mismatch only reports.
 */
#include "app/checks.h"

#include "platform/console.h"
#include "report/QVX_Logging.h"

namespace qvx {

// Reads a line with an empty prompt and discards it.
void waitForEnter() { readLine(""); }

void warnWithoutSuperAdmin(const std::string& user, std::string_view code) {
    // The code goes in parentheses after the user's name, so the log shows which phase gave the
    // warning.
    printAndLog(red("\nAchtung: Der Benutzer '" + user + "' hat keine SuperAdmin-Berechtigung (" + std::string(code) +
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

void reportVersionMismatch(long long newVersion, long long oldVersion) {
    // Returns at once; whether the swap stops is left to the caller.
    printAndLog(red("\nAchtung: Die Versionsprüfung hat ergeben, dass die Produktversion des neuen Konnektors (Version " +
                    std::to_string(newVersion) + ") nicht mit der des alten Konnektors (Version " + std::to_string(oldVersion) +
                    ") übereinstimmt (F202)! Dies muss vor dem Tausch des Konnektors sichergestellt werden!"));
}

}  // namespace qvx
