#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/setup_progress.h"
#include "app/setup_state.h"
#include "app/setup_summary.h"

namespace qvx {

// Phase 2 from end to end. After the preconditions (2a) the old Konnektor is gone from the TI, so
// the set-up must reach its end whatever happens on the way: a step that fails unexpectedly, or
// whose file cannot be written, is reported and ends only itself; the phase goes on with the next
// step, then sums up what was done, completes the protocol and only then asks for the restart.
class SetupRun {
public:
    SetupRun(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state) : context_{konnektor, ais, state} {}
    void all();

private:
    // 2b-2j and 2l; those finished in an interrupted run (`earlier`) are not run again.
    void runSteps(const std::map<std::string, StepOutcome, std::less<>>& earlier);

    // One step, guarded: its outcome, "nicht erledigt" after an unexpected failure.
    StepOutcome guarded(const SetupStep& step);
    // Work between the steps, guarded alike; false when it failed unexpectedly.
    bool guarded(const std::function<void()>& work);
    void completeProtocol();
    // Notes how a step ended, with what later steps need of it, in the progress record.
    void noteProgress(const SetupStep& step, StepOutcome outcome);

    StepContext context_;
    std::vector<StepResult> results_;
    SetupProgress progress_;
    bool progressUnwritable_ = false;  // said once; phase 2 goes on without its record
};

}  // namespace qvx
