#include "app/workflow.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "util/strings.h"

namespace qvx {

void askForKonnektorReboot(Konnektor& konnektor) {
    printAndLog(
        yellow("Der Konnektor muss neu gestartet werden, um die Konfiguration abzuschließen.\n"
               "Soll dies jetzt ausgeführt werden (j/n)?"));
    if (isYes(readLine("=> "))) konnektor.reboot();
}

}  // namespace qvx
