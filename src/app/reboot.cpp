/*
 * Asks whether to restart the Konnektor. A yes returns Done or NotDone depending on whether the
 * reboot succeeded; any other answer returns Skipped with a reminder to restart later.
 */
#include "app/workflow.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "util/strings.h"

namespace qvx {

StepOutcome askForKonnektorReboot(Konnektor& konnektor) {
    printAndLog(
        yellow("Der Konnektor muss neu gestartet werden, um die Konfiguration abzuschließen.\n"
               "Soll dies jetzt ausgeführt werden (j/n)?"));
    // NotDone only when the reboot itself fails; declining is not counted as a failure.
    if (isYes(readLine("=> "))) return konnektor.reboot() ? StepOutcome::Done : StepOutcome::NotDone;
    printAndLog(yellow(" > Bitte starten Sie den Konnektor später neu, um die Einrichtung abzuschließen."));
    return StepOutcome::Skipped;
}

}  // namespace qvx
