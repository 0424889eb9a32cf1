#pragma once
#include <vector>

#include "app/setup_steps.h"
#include "report/summary_card.h"

namespace qvx {

// How one step of phase 2 ended; `earlierRun` when it was done in an interrupted run before.
struct StepResult {
    const SetupStep* step;
    StepOutcome outcome;
    bool earlierRun = false;
};

// The summary at the end of phase 2: one line per step, coloured by its outcome, and for each step
// not done what to do by hand.
void printSetupSummary(const std::vector<StepResult>& results);

// The same lines for the protocol's card.
std::vector<SummaryRow> summaryRows(const std::vector<StepResult>& results);

}  // namespace qvx
