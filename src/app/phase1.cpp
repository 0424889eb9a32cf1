// Phase 1: capture of the old Konnektor, deregistration and the protocol.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/checks.h"
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/capture_lists.h"
#include "konnektor/product_version.h"
#include "konnektor/routing_probe.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "report/protocol_opening.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"
#include "util/strings.h"

namespace qvx {
namespace {

// Any single one of these characters makes a string invalid.
constexpr std::string_view kForbiddenCharacters = "&<>\"'/";

// False when the Konnektor is too old to be carried over.
bool versionAcceptable(const Json& infoservice) {
    // Only TooOld stops the capture; an undetermined version is reported (F103) and the capture
    // goes on.
    switch (captureVersion(infoservice)) {
        case CaptureVersion::Undetermined: reportVersionCheckNotPossible("F103"); return true;
        case CaptureVersion::TooOld:
            printAndLog(
                red("\nAchtung: Die Versionsprüfung hat ergeben, dass die Produktversion des Konnektors zu alt ist "
                    "(unter Version 4.*.*)! Bitte aktualisieren Sie den Konnektor (F102)!"));
            return false;
        case CaptureVersion::Acceptable: return true;
    }
    // Reached only for a value outside the listed cases.
    return true;
}

void reportUnread(const std::vector<std::string>& unread) {
    printAndLog(red("[X] Folgende Informationen konnten nicht vom Konnektor gelesen werden (F106): " + quotedList(unread)));
}

// An incomplete snapshot would carry gaps into the new Konnektor, and saving it would push a
// complete earlier one aside: it is kept only when the technician says so.
bool keepIncompleteCapture(const std::vector<std::string>& unread) {
    // Called only with a non-empty list.
    reportUnread(unread);
    printAndLog(yellow("Soll die unvollständige Sicherung trotzdem gespeichert werden (j/N)?"));
    // Defaults to No, as the "(j/N)" shows: anything but an explicit yes discards the capture.
    if (isExplicitYes(readLine("=> "))) return true;
    printAndLog(
        yellow(" > Es wurde nichts gespeichert und der Konnektor wurde nicht deregistriert. Bitte prüfen Sie "
               "die Verbindung und wiederholen Sie die Sicherung."));
    return false;
}

}  // namespace

// Recurses through arrays and objects and stops at the first string holding a forbidden character,
// which it prints. Numbers, booleans and null pass. Example: ["ok", ["x&y"]] prints 'x&y' and
// returns true.
bool checkForSpecialCharacters(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.find_first_of(kForbiddenCharacters) == std::string::npos) return false;
        printAndLog(red(" > Ungültiger Wert: '" + text + "'"));
        return true;
    }
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (checkForSpecialCharacters(element)) return true;
    }
    return false;
}

std::optional<CaptureResult> gatherInfo(Konnektor& konnektor, AIS_Dispatcher& ais) {
    Step step("gatherInfo");
    printAndLog(
        "\n----------\nIm folgenden werden alle relevanten Konfigurationen des Konnektors ermittelt.\n"
        "Nachdem dieser Vorgang erfolgreich abgeschlossen wurde, kann die Netzwerkverbindung des alten "
        "Konnektors getrennt werden.\n----------\n");
    // Carried in CaptureResult so the protocol can report how many seconds the capture took.
    const double start = wallSeconds();
    CaptureInProgress capture;
    KonnektorInfo& info = capture.info;

    // Without "umgebung" neither the user's role nor the environment is known.
    const Json& umgebung = capture.read(konnektor, kUmgebungRead);
    // This is the first read, so a non-empty list here means "umgebung" itself failed and the
    // capture ends at once.
    if (!capture.unread.empty()) {
        reportUnread(capture.unread);
        return std::nullopt;
    }
    const UmgebungCheck check = konnektor.takeUmgebung(umgebung);
    if (!check.superAdmin) warnWithoutSuperAdmin(check.user, "F004");
    // The routing test talks to the TI, not to the Konnektor: it runs while the reads below wait
    // for their answers, and the function test at the end takes its answers.
    RoutingProbe routing(konnektor.DEV_ENV());

    // The version is checked before the remaining reads, so a Konnektor that is too old is turned
    // away without reading everything.
    if (!versionAcceptable(capture.read(konnektor, kInfoserviceRead))) return std::nullopt;

    // Failed reads are collected in capture.unread rather than stopping the loop.
    for (const auto& source : remainingReads()) capture.read(konnektor, source);

    // The character checks come before the completeness question, so a forbidden character rejects
    // even a complete capture.
    const CharacterCheckTargets checked = characterCheckTargets(capture);
    if (checked.infomodell && checkForSpecialCharacters(*checked.infomodell)) {
        printAndLog(
            red("\nAchtung: Im Infomodell befinden sich Sonderzeichen (F104)! Dies ist in der neusten "
                "Softwareversion nicht mehr erlaubt!"));
        return std::nullopt;
    }
    if (checked.terminalHostnames && checkForSpecialCharacters(*checked.terminalHostnames)) {
        printAndLog(
            red("\nAchtung: Im Hostnamen eines Kartenterminals befinden sich Sonderzeichen (F105)! Dies ist in "
                "der neusten Softwareversion nicht mehr erlaubt!\nBitte Ändern Sie den entsprechenden Hostnamen "
                "am Kartenterminal."));
        return std::nullopt;
    }
    if (capture.unread.empty()) {
        printAndLog(green(" [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt."));
    } else if (!keepIncompleteCapture(capture.unread)) {
        return std::nullopt;
    }

    // The AIS data and check results are added only after the capture has been accepted; the check
    // receives the routing probe started above.
    info[record::ais] = ais.gatherInformation(konnektor.ADR(), info);
    info[record::checkResults] = preAndPostCheck(konnektor, ais, &routing);

    // The only save: every earlier return leaves any earlier snapshot in place.
    saveSnapshot(info);
    printAndLog(green(std::string("\n=> Alle Informationen wurden gesichert -> '") + kSnapshotFile + "'"));
    return CaptureResult{start, std::move(info)};
}

StepOutcome deregisterKonnektor(Konnektor& konnektor) {
    Step step("deregisterKonnektor");
    printAndLog(
        yellow("\nDer Konnektor muss deregistriert werden, bevor ein neuer Konnektor registriert werden kann.\n"
               "Ggf. muss die Deregistrierung am Kartenterminal - mit der zur Registrierung verwendeten SMC-B - "
               "bestätigt werden.\nSoll dies jetzt ausgeführt werden (j/n)?"));
    // Any answer other than yes counts as Skipped rather than as a failure.
    if (!isYes(readLine("=> "))) return StepOutcome::Skipped;
    return konnektor.deregister() ? StepOutcome::Done : StepOutcome::NotDone;
}

bool createProtocol1(std::optional<double> startTime, AIS_Dispatcher& ais) {
    Step step("createProtocol1");
    // Without a snapshot the function returns false before printing anything.
    if (!snapshotAtHand()) return false;
    const KonnektorInfo info = loadSnapshot();
    printAndLog({"\n-----", yellow("Nächste Schritte"), "-----"});
    printAndLog(coloured("Starten Sie den 2. Teil dieses Skripts, sobald der neue Konnektor angeschlossen ist.", Colour::None));
    printAndLog("----------------------------\n");
    // No start time means the protocol entry was run on its own, so no duration is printed.
    if (startTime)
        printAndLog("Informationen wurden gesammelt in " + std::to_string(roundHalfEven(wallSeconds() - *startTime)) +
                    " Sekunden.");
    renderHTML(info, ais);
    announceProtocol(ProtocolNews::Created);
    deleteLogCache();
    return true;
}

StepOutcome runP1(Konnektor& konnektor, AIS_Dispatcher& ais) {
    Step step("runP1");
    const auto capture = gatherInfo(konnektor, ais);
    // Nothing saved: nothing to deregister for, nothing for the protocol.
    if (!capture) return StepOutcome::NotDone;
    const StepOutcome deregistration = deregisterKonnektor(konnektor);
    const bool protocolWritten = createProtocol1(capture->startTime, ais);
    // A skipped deregistration still counts. Example: the answer "n" gives Skipped, and with the
    // protocol written the result is Done; a failed deregister gives WithErrors.
    return protocolWritten && deregistration != StepOutcome::NotDone ? StepOutcome::Done : StepOutcome::WithErrors;
}

}  // namespace qvx
