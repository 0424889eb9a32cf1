#pragma once
#include <optional>

#include "ais/QVX_AIS_Dispatcher.h"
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
Json preAndPostCheck(Konnektor& konnektor, AIS_Dispatcher& ais);
void printCheckResults(const Json& checkResults);

// Phase 2: the new Konnektor.
struct Preconditions {
    KonnektorInfo info;
    double startTime;
};
void configNew(Konnektor& konnektor, AIS_Dispatcher& ais);
std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor& konnektor);
void setKonnektorConfigs(Konnektor& konnektor, KonnektorInfo& info);
void configureZertifikatsdienst(Konnektor& konnektor, KonnektorInfo& info);
KonnektorInfo& configureKartenterminals(Konnektor& konnektor, KonnektorInfo& info);
void showSMCBs(Konnektor& konnektor, KonnektorInfo& info);
std::optional<Json> chooseAndVerifySMCB(Konnektor& konnektor, KonnektorInfo& info);
void configureAuthentication(Konnektor& konnektor, KonnektorInfo& info);
void registerKonnektor(Konnektor& konnektor, KonnektorInfo& info, const std::optional<Json>& smcb);
void configureAIS(Konnektor& konnektor, KonnektorInfo& info, AIS_Dispatcher& ais);
void askForKonnektorReboot(Konnektor& konnektor);

// Reads the new Konnektor again, saves what it holds beside the snapshot and compares the two,
// reporting every deviation (F205); `chosenSmcb` is the SMC-B chosen for the registration in this
// run, if any. Writes nothing to the Konnektor. Nothing when the snapshot file is gone (F201).
std::optional<ComparisonResult> verifyAgainstSnapshot(Konnektor& konnektor, const std::optional<Json>& chosenSmcb);

}  // namespace qvx
