/*
 * Prints the start banner and, when the practice software needs it, the hint about missing
 * administrator rights.
 */
#include "app/Quorvex.h"
#include "platform/administrator_rights.h"
#include "platform/clock.h"
#include "report/QVX_Logging.h"

namespace qvx {

void printBanner() {
    static constexpr const char* art =
        "   ____                                   \n"
        "  / __ \\                                  \n"
        " | |  | |_   _  ___  _ ____   _______  __\n"
        " | |  | | | | |/ _ \\| '__\\ \\ / / _ \\ \\/ /\n"
        " | |__| | |_| | (_) | |   \\ V /  __/>  < \n"
        "  \\___\\_\\\\__,_|\\___/|_|    \\_/ \\___/_/\\_\\\n"
        " ========================================\n"
        "       Konnektortausch in der Praxis";
    // A leading blank line, the art, then the version line; the mode always reads PRODUKTIV.
    std::string banner = "\n";
    banner += art;
    banner += "\n\n";
    banner +=
        std::string("Version: ") + kVersion + "     Modus: " + "PRODUKTIV" + "     Ausführungszeitpunkt: " + nowAsConsoleStamp();
    banner += "\n    ";
    // Console only, so the banner stays out of the session log, unlike the hint below, which goes
    // through printAndLog.
    printConsoleOnly(yellow(banner));
}

void hintAtMissingAdministratorRights(const AIS_Dispatcher& ais) {
    // Standalone operation needs no such rights; elsewhere than on Windows every start has them.
    if (!ais.practiceSoftwareFound() || runsElevated()) return;
    // Names the practice software that was found, since its set-up is what needs the rights.
    printAndLog(yellow(" > Hinweis: Quorvex läuft ohne Administratorrechte; die Einrichtung der Praxissoftware (" +
                       ais.getAISname() +
                       ") braucht sie. Bitte starten Sie Quorvex per Rechtsklick mit 'Als Administrator ausführen'."));
}

}  // namespace qvx
