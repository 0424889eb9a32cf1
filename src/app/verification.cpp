// The verification: the new Konnektor read back and compared with the snapshot of the old one.
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/capture_lists.h"
#include "konnektor/configuration_comparison.h"
#include "konnektor/product_version.h"
#include "konnektor/smcb_fields.h"
#include "konnektor/umgebung.h"
#include "report/QVX_Logging.h"
#include "report/comparison_card.h"
#include "util/json_text.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

// The snapshot as phase 2 used it: a record of product type version 5 loses the fields a new
// Konnektor of version 4 does not take.
KonnektorInfo snapshotAsWritten(const KonnektorInfo& now) {
    KonnektorInfo saved = loadSnapshot();
    (void)fitRecordToNewKonnektor(saved, infoserviceOf(now), Conversion::Silent);  // any other pair is compared as it is
    return saved;
}

void report(const ComparisonResult& result) {
    if (result.deviations.empty()) {
        printAndLog(green("[√] Abgleich: Alle übertragenen Einstellungen stimmen mit der Sicherung überein."));
    } else {
        printAndLog(red("[X] Abgleich: " + std::to_string(result.deviations.size()) +
                        " Einstellung(en) weichen von der Sicherung ab (F205)!"));
        for (const auto& d : result.deviations) printAndLog(red(deviationLine(d)));
    }
    printAndLog(" > Beabsichtigte Änderungen durch die Einrichtung (keine Abweichung): " +
                std::to_string(result.expectedChanges.size()));
}

}  // namespace

std::optional<ComparisonResult> verifyAgainstSnapshot(Konnektor& konnektor, const std::optional<Iccsn>& chosenSmcb) {
    Step step("verifyAgainstSnapshot");
    printAndLog(yellow("\n --- Abgleich mit der Sicherung --- \n"));
    if (!snapshotAtHand()) return std::nullopt;
    CaptureInProgress capture;
    capture.readAll(konnektor);
    saveNewKonnektorRecord(capture.info);
    const KonnektorInfo saved = snapshotAsWritten(capture.info);
    const ComparisonScope scope{.referenceEnvironment = konnektor.DEV_ENV() || recordDeclaresReferenceEnvironment(capture.info),
                                .unreadNow = {capture.unread.begin(), capture.unread.end()},
                                .chosenSmcb = chosenSmcb ? std::optional(chosenSmcb->text) : std::nullopt};
    const ComparisonResult result = compareWithSnapshot(saved, capture.info, scope);
    report(result);
    return result;
}

}  // namespace qvx
