#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/setup_progress.h"
#include "app/setup_state.h"
#include "app/setup_summary.h"
#include "app/workflow.h"

namespace qvx {

// Phase 2 from end to end, reading only the step table. After the gate (2a) the old Konnektor is
// gone from the TI, so the set-up must reach its end whatever happens on the way: a step that fails
// unexpectedly, or whose file cannot be written, is reported and ends only itself; the phase goes on
// with the next step, then sums up what was done, completes the protocol and only then asks the
// final question.
class SetupRun {
public:
    SetupRun(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state) : context_{konnektor, ais, state} {}
    SetupRunResult all();

private:
    // The steps of the run; those an interrupted run finished and the Konnektor still shows
    // (`earlier`) are not run again.
    void runSteps(const std::map<std::string, StepOutcome, std::less<>>& earlier);

    // One step, guarded, with the work it asks for before it: its outcome, "nicht erledigt" after
    // an unexpected failure.
    StepOutcome guarded(const SetupStep& step);
    // Work between the steps, guarded alike; false when it failed unexpectedly.
    bool guarded(const std::function<void()>& work);
    void completeProtocol();
    // Notes how a step ended, with what later runs need of it, in the progress record.
    void noteProgress(const SetupStep& step, StepOutcome outcome);

    StepContext context_;
    std::vector<StepResult> results_;
    SetupProgress progress_;
    bool progressUnwritable_ = false;  // said once; phase 2 goes on without its record
    SetupRunResult result_;
};

// One step as a single menu entry: the work it asks for before it, then the step, as in phase 2.
StepOutcome runSingleStep(const SetupStep& step, StepContext& context);

}  // namespace qvx
