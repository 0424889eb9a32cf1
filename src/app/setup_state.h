#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ais/QVX_AIS_Dispatcher.h"
#include "konnektor/QVX_Konnektor.h"
#include "report/comparison_result.h"
#include "util/json.h"

namespace qvx {

// What the steps of the set-up share, in phase 2 and between single menu entries: the record that
// 2a loaded and what each step leaves for later ones.
struct SetupState {
    std::optional<KonnektorInfo> snapshot;       // loaded by 2a; 2d carries its model over
    double startTime = 0;                        // when 2a began, for the duration line
    std::optional<Json> infoservice;             // the new Konnektor's, as 2a read it
    std::vector<std::string> activeTerminals;    // the terminals active at the end of 2d
    std::optional<Json> smcb;                    // the SMC-B that 2f prepared for the registration
    std::optional<Json> checkResults;            // the post-check of 2j
    std::optional<ComparisonResult> comparison;  // the verification of 2l
};

// Everything a step works with.
struct StepContext {
    Konnektor& konnektor;
    AIS_Dispatcher& ais;
    SetupState& state;
};

}  // namespace qvx
