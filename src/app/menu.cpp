/*
 * Runs the interactive main menu: runMenu loops over showing the menu, reading a line, turning it
 * into a MenuChoice with parseMenuChoice and handing it to MenuActions::run. That run works on one
 * MenuState, which lives for a single runMenu call and carries the Konnektor session, the set-up
 * state, the last set-up and outcome, and whether the extended menu is shown. Entries 1, 1a, 1b
 * and the set-up steps reuse a usable session, while phase 2 and the function test always log in
 * anew. A FileNotWritten failure ends only the current entry. On leaving, the log cache is deleted
 * unless phase 2 started without extending the protocol.
 */
#include <array>

#include "app/Quorvex.h"
#include "app/setup_run.h"
#include "app/workflow.h"
#include "platform/console.h"
#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "report/protocol_opening.h"
#include "report/protocol_verdict.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

// Pairs an input that must match in full with its entry, so "1a" is told apart from "1".
struct NamedEntry {
    std::string_view input;
    MenuEntry entry;
};

// The entries named by the whole input besides the set-up's steps (setup_steps.h).
constexpr std::array<NamedEntry, 5> kWholeInputEntries = {{
    {"1", MenuEntry::Phase1},
    {"1a", MenuEntry::Capture},
    {"1b", MenuEntry::Deregister},
    {"1c", MenuEntry::Protocol},
    {"2", MenuEntry::Phase2},
}};

// The top entries are always printed. The sub-entries (1a–1c and the set-up steps) go through ext,
// which prints only when extended is set.
void showMenu(const AIS_Dispatcher& ais, bool extended) {
    printAndLog("");
    printAndLog(yellow(std::string("Quorvex v") + kVersion + " (Umgebung: " + ais.getAISname() + ")"));
    printAndLog("-------------------");
    const auto ext = [extended](std::string_view line) {
        if (extended) printAndLog(line);
    };
    printAndLog(" 1) Alle Schritte für den alten Konnektor ausführen");
    ext("     1a) Informationen vom altem Konnektor sichern");
    ext("     1b) Alten Konnektor deregistrieren");
    ext("     1c) HTML-Protokoll erstellen");
    printAndLog("");
    printAndLog(" 2) Neuen Konnektor einrichten");
    // Each step shows the id that parseMenuChoice later accepts through findSetupStep, in the
    // order setupSteps() gives.
    for (const auto& step : setupSteps()) ext("     " + std::string(step.id) + ") " + std::string(step.menuText));
    printAndLog("");
    printAndLog(" 3) Pre-/Post-Check ausführen (Funktionstest)");
    printAndLog("");
    printAndLog(" 4) KIM-Debug Skript ausführen");
    printAndLog("");
    // The label follows the current state, because entry 5 flips it.
    printAndLog(extended ? " 5) Erweitertes Menü verbergen" : " 5) Erweitertes Menü anzeigen");
    printAndLog("");
    printAndLog(" 9) Skript beenden");
    printAndLog("");
}

// The entry's work, run in a menu state that carries the session, the record and the SMC-B.
class MenuActions {
public:
    // Only references are held, so the state and the dispatcher must outlive the actions; in
    // runMenu all three share one scope.
    MenuActions(MenuState& state, AIS_Dispatcher& ais) : s_(state), ais_(ais) {}

    // Returns false when the technician chose to leave.
    bool run(const MenuChoice& choice) {
        // Called for every choice when a session exists, including Exit and Unknown.
        if (s_.session) s_.session->beginMenuEntry();
        switch (choice.entry) {
            case MenuEntry::Phase1: s_.lastOutcome = withLogin([&] { return runP1(*s_.session, ais_); }); break;
            case MenuEntry::Capture:
                // Done when gatherInfo saved a capture; WithErrors when it returned nothing, for
                // whatever reason.
                s_.lastOutcome = withLogin([&] { return outcomeOf(gatherInfo(*s_.session, ais_).has_value()); });
                break;
            case MenuEntry::Deregister: s_.lastOutcome = withLogin([&] { return deregisterKonnektor(*s_.session); }); break;
            // Needs no login because it works from the saved snapshot; without one,
            // createProtocol1 returns false and the entry counts as WithErrors.
            case MenuEntry::Protocol: s_.lastOutcome = outcomeOf(createProtocol1(std::nullopt, ais_)); break;
            case MenuEntry::Phase2:
                printAndLog(
                    yellow("\nFahren Sie erst fort, sobald folgende Vorbedingungen erfüllt sind:\n"
                           " > Die IP-Adresse des neuen Konnektors ist identisch zu der des alten Konnektors.\n"
                           " > Alle Kartenterminals sind mit dem Konnektor verbunden und eingeschaltet.\n"
                           " > Alle verfügbaren SMC-B-Karten (auch neue) sind eingesteckt."));
                // Replaces any existing session. A failed login leaves the session null, so later
                // entries log in again.
                s_.session = login();
                s_.lastOutcome = StepOutcome::NotDone;
                if (!s_.session) break;
                // The result kept in lastSetup is read once more by runMenu when the technician
                // leaves.
                s_.lastSetup = configNew(*s_.session, ais_, s_.setup);
                // Done only when the set-up both started and extended the protocol.
                s_.lastOutcome = outcomeOf(s_.lastSetup->started && s_.lastSetup->protocolExtended);
                break;
            // parseMenuChoice sets step only for SetupStep, so it is non-null here.
            case MenuEntry::SetupStep: s_.lastOutcome = runStep(*choice.step); break;
            case MenuEntry::FunctionTest:
                s_.session = login();
                s_.lastOutcome = StepOutcome::NotDone;
                if (!s_.session) break;
                {
                    const Json results = preAndPostCheck(*s_.session, ais_);
                    printCheckResults(results);
                    // Only the routing result decides the outcome; the other results are just
                    // printed.
                    s_.lastOutcome = outcomeOf(routingPassed(results));
                }
                break;
            case MenuEntry::KimDebug:
                printAndLog("Führe KIM-Debug aus ...");
                s_.lastOutcome = outcomeOf(startKIMdebug());
                break;
            // Nothing happens here; the flip below runs after the switch, and the next showMenu
            // picks it up.
            case MenuEntry::ToggleMenu: break;
            // Returns before the toggle line, and runMenu leaves its loop on false.
            case MenuEntry::Exit: return false;
            case MenuEntry::Unknown: printAndLog("Unbekannte Auswahl!"); break;
        }
        if (choice.entry == MenuEntry::ToggleMenu) s_.extended = !s_.extended;
        return true;
    }

private:
    // Never yields NotDone, which is kept for a failed login or an unmet precondition.
    static StepOutcome outcomeOf(bool achieved) { return achieved ? StepOutcome::Done : StepOutcome::WithErrors; }

    bool loginIfNeeded() {
        // Logs in only when there is no usable session; a failed login leaves the session null.
        if (!s_.hasUsableSession()) s_.session = login();
        return s_.session != nullptr;
    }

    // The entry's outcome, or "nicht erledigt" when the login failed.
    template <typename Work>
    StepOutcome withLogin(Work work) {
        if (!loginIfNeeded()) return StepOutcome::NotDone;
        return work();
    }

    // Login comes before the snapshot hint, so a technician may be asked to log in and then be
    // told to run 2a first. A single step's failures have been reported.
    StepOutcome runStep(const SetupStep& step) {
        if (!loginIfNeeded()) return StepOutcome::NotDone;
        // Any step that needs more than a login needs the snapshot first. A step needing a chosen
        // SMC-B without a snapshot gets this hint, not the SMC-B one.
        if (step.needs != StepNeeds::Login && !s_.setup.snapshot) {
            printAndLog(red(" > Bitte prüfen Sie erst die Vorbedingungen, indem Sie Schritt (" +
                            std::string(stepProviding(StepNeeds::Snapshot).id) + ") ausführen!"));
            return StepOutcome::NotDone;
        }
        // Checked only after the snapshot, so the hints come in the order the steps provide them.
        if (step.needs == StepNeeds::ChosenSmcb && !s_.setup.chosenCard) {
            printAndLog(red(" > Bitte verifizieren Sie erst eine SMC-B, indem Sie Schritt (" +
                            std::string(stepProviding(StepNeeds::ChosenSmcb).id) + ") ausführen!"));
            return StepOutcome::NotDone;
        }
        StepContext context{*s_.session, ais_, s_.setup};
        return runSingleStep(step, context);
    }

    MenuState& s_;
    AIS_Dispatcher& ais_;
};

}  // namespace

// Matches in this order: the exact entries, then set-up step ids, then only the first character.
// So "1a" gives Capture, "3x" gives FunctionTest, "1x" gives Unknown and "" gives Unknown.
MenuChoice parseMenuChoice(std::string_view input) {
    for (const auto& named : kWholeInputEntries)
        if (input == named.input) return {named.entry};
    if (const SetupStep* step = findSetupStep(input)) return {MenuEntry::SetupStep, step};
    // Guards front(), which is undefined on an empty view.
    if (input.empty()) return {MenuEntry::Unknown};
    switch (input.front()) {
        case '3': return {MenuEntry::FunctionTest};
        case '4': return {MenuEntry::KimDebug};
        case '5': return {MenuEntry::ToggleMenu};
        case '9': return {MenuEntry::Exit};
        default: return {MenuEntry::Unknown};
    }
}

int runMenu(AIS_Dispatcher& ais) {
    MenuState state;
    MenuActions actions(state, ais);
    for (;;) {
        showMenu(ais, state.extended);
        const std::string input = readLine("Auswahl: ");
        // Lives for one loop pass, so it spans the entry and any file error message.
        Step step("Menüeintrag " + input);
        try {
            if (!actions.run(parseMenuChoice(input))) break;
        } catch (const FileNotWritten& e) {
            // Not an unexpected failure but the working directory's: the entry ends with a clear
            // message, and the menu keeps its session and record for when the rights are fixed.
            takeFailureTrail();
            // The UTF-8 path is copied byte for byte into a std::string for the message.
            const std::u8string name = e.path().u8string();
            printAndLog(fileNotWrittenMessage(std::string(name.begin(), name.end()), systemReason(e.refusal())));
        }
        printAndLog("");
    }
    // The protocol did not take phase 2's log (F271): the log file is the only record of the set-up.
    if (state.lastSetup && state.lastSetup->started && !state.lastSetup->protocolExtended) {
        printAndLog(
            yellow(std::string(" > ") + kLogFile + " bleibt erhalten, da das HTML-Protokoll nicht erweitert werden konnte."));
    } else {
        // Also taken when phase 2 never ran.
        deleteLogCache();
    }
    printConsoleOnly("Auf Wiedersehen!");
    // Always 0; the other exit statuses come from runGuarded.
    return 0;
}

}  // namespace qvx
