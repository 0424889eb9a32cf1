#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ais/QVX_AIS_Dispatcher.h"
#include "konnektor/QVX_Konnektor.h"
#include "konnektor/smcb_fields.h"
#include "report/comparison_result.h"
#include "util/json.h"

namespace qvx {

// What the steps of the set-up share, in phase 2 and between single menu entries: the record that
// 2a loaded and what each step leaves for later ones.
struct SetupState {
    // The snapshot of the old Konnektor as 2a read it; never changed.
    std::optional<KonnektorInfo> snapshot;
    // What phase 2 derives from it and writes: fitted to the new Konnektor's product version (2a),
    // ONLINE switched off and on again (2c, 2d), the information model with the new terminal IDs
    // (2d), the client-system and signature settings (2g).
    KonnektorInfo working = Json::object();
    double startTime = 0;                        // when 2a began, for the duration line
    std::optional<Json> infoservice;             // the new Konnektor's, as 2a read it
    std::vector<std::string> activeTerminals;    // the terminals active at the end of 2d
    std::optional<Iccsn> chosenCard;             // the SMC-B that 2f prepared for the registration
    std::optional<std::string> clientSystemId;   // the CS_ID whose certificate 2i made, if it made one
    std::optional<Json> checkResults;            // the post-check of 2j
    std::optional<ComparisonResult> comparison;  // the verification of 2l
};

// Everything a step works with.
struct StepContext {
    Konnektor& konnektor;
    AIS_Dispatcher& ais;
    SetupState& state;
    bool singleEntry = false;  // run on its own from the menu, not within phase 2
};

}  // namespace qvx
