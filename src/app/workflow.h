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
void runP1(Konnektor& konnektor, AIS_Dispatcher& ais);
std::optional<CaptureResult> gatherInfo(Konnektor& konnektor, AIS_Dispatcher& ais);
// True when a text anywhere in the value holds one of & < > " ' / (the first is reported).
bool checkForSpecialCharacters(const Json& value);
void deregisterKonnektor(Konnektor& konnektor);
bool createProtocol1(std::optional<double> startTime, AIS_Dispatcher& ais);
// The function test; its routing test takes the answers of `routing` when that was started for the
// environment known now.
[[nodiscard]] Json preAndPostCheck(Konnektor& konnektor, AIS_Dispatcher& ais, RoutingProbe* routing = nullptr);
void printCheckResults(const Json& checkResults);

// Phase 2: the new Konnektor. Each step says how it ended; failures on the way have been reported.
struct Preconditions {
    KonnektorInfo info;
    double startTime;
    Json infoservice;  // the new Konnektor's, read afresh
};
// Phase 2 from end to end, in a fresh `state`, which afterwards holds what the steps left (the
// record, the chosen SMC-B) for single menu entries.
void configNew(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state);
std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor& konnektor);
[[nodiscard]] StepOutcome setKonnektorConfigs(Konnektor& konnektor, KonnektorInfo& info);
[[nodiscard]] StepOutcome configureZertifikatsdienst(Konnektor& konnektor, KonnektorInfo& info);
// Changes the record in place: its information model then carries the new terminal IDs.
// `activeTerminals` gets the IDs of the terminals active at the end.
[[nodiscard]] StepOutcome configureKartenterminals(Konnektor& konnektor, KonnektorInfo& info,
                                                   std::vector<std::string>& activeTerminals);
[[nodiscard]] StepOutcome showSMCBs(Konnektor& konnektor, KonnektorInfo& info);
[[nodiscard]] std::optional<Json> chooseAndVerifySMCB(Konnektor& konnektor, KonnektorInfo& info);
[[nodiscard]] StepOutcome configureAuthentication(Konnektor& konnektor, KonnektorInfo& info);
// "nicht erledigt" unless the Konnektor shows the registration.
[[nodiscard]] StepOutcome registerKonnektor(Konnektor& konnektor, KonnektorInfo& info, const std::optional<Json>& smcb);
// "übersprungen" in standalone operation: there is no practice software to configure.
[[nodiscard]] StepOutcome configureAIS(Konnektor& konnektor, KonnektorInfo& info, AIS_Dispatcher& ais);
// "übersprungen" when the technician restarts the Konnektor later.
[[nodiscard]] StepOutcome askForKonnektorReboot(Konnektor& konnektor);

// Reads the new Konnektor again, saves what it holds beside the snapshot and compares the two,
// reporting every deviation (F205); `chosenSmcb` is the SMC-B chosen for the registration in this
// run, if any. Writes nothing to the Konnektor. Nothing when the snapshot file is gone (F201).
[[nodiscard]] std::optional<ComparisonResult> verifyAgainstSnapshot(Konnektor& konnektor, const std::optional<Json>& chosenSmcb);

}  // namespace qvx
