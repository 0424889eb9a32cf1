#pragma once
#include <optional>

#include "ais/QVX_AIS_Dispatcher.h"
#include "app/setup_state.h"
#include "app/step_outcome.h"
#include "konnektor/QVX_Konnektor.h"
#include "report/comparison_result.h"
#include "util/json.h"

namespace qvx {

// Phase 1: the old Konnektor.
struct CaptureResult {
    double startTime;
    KonnektorInfo info;
};
// Capture, deregistration and protocol: "erledigt" when all three were, "mit Fehlern" when the
// deregistration or the protocol failed, "nicht erledigt" when nothing was saved.
[[nodiscard]] StepOutcome runP1(Konnektor& konnektor, AIS_Dispatcher& ais);
// The record, saved; nothing when the capture was given up (reported).
std::optional<CaptureResult> gatherInfo(Konnektor& konnektor, AIS_Dispatcher& ais);
// True when a text anywhere in the value holds one of & < > " ' / (the first is reported).
bool checkForSpecialCharacters(const Json& value);
// Asks the technician and deregisters: "übersprungen" when the technician declines.
[[nodiscard]] StepOutcome deregisterKonnektor(Konnektor& konnektor);
[[nodiscard]] bool createProtocol1(std::optional<double> startTime, AIS_Dispatcher& ais);
// The function test; its routing test takes the answers of `routing` when that was started for the
// environment known now.
[[nodiscard]] Json preAndPostCheck(Konnektor& konnektor, AIS_Dispatcher& ais, RoutingProbe* routing = nullptr);
// Whether the function test's routing reached every target.
bool routingPassed(const Json& checkResults);
void printCheckResults(const Json& checkResults);

// Phase 2: the new Konnektor. The steps themselves are the rows of app/setup_steps.cpp.
// How the whole phase ended, for the menu.
struct SetupRunResult {
    bool started = false;           // the preconditions held and the steps ran
    bool protocolExtended = false;  // the protocol holds the set-up
};
// Phase 2 from end to end, in a fresh `state`, which afterwards holds what the steps left (the
// record, the chosen SMC-B) for single menu entries.
SetupRunResult configNew(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state);
// "übersprungen" when the technician restarts the Konnektor later.
[[nodiscard]] StepOutcome askForKonnektorReboot(Konnektor& konnektor);

// Reads the new Konnektor again, saves what it holds beside the snapshot and compares the two,
// reporting every deviation (F205); `chosenSmcb` is the SMC-B chosen for the registration in this
// run, if any. Writes nothing to the Konnektor. Nothing when the snapshot file is gone (F201).
[[nodiscard]] std::optional<ComparisonResult> verifyAgainstSnapshot(Konnektor& konnektor, const std::optional<Iccsn>& chosenSmcb);

}  // namespace qvx
