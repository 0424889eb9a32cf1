#pragma once
#include <span>
#include <string_view>

#include "app/setup_state.h"
#include "app/step_outcome.h"

namespace qvx {

// What a step needs before it can run as a single menu entry: a login, the record from 2a, and
// for the registration a prepared SMC-B. Checked in this order.
enum class StepNeeds { Login, Snapshot, ChosenSmcb };

// One step of the set-up of the new Konnektor, as the menu offers it (entry {id}) and as phase 2
// runs it, and how the summary names it.
struct SetupStep {
    std::string_view id;        // "2a" ... "2l"
    std::string_view menuText;  // the menu's words for it
    StepNeeds needs;
    StepOutcome (*run)(StepContext&);
    std::string_view byHand;  // what the technician does by hand when it was not done
    bool inSummary;           // listed in the summary at the end of phase 2
};

// The steps in the menu's order, 2a to 2l.
std::span<const SetupStep> setupSteps();

// The step with this id, or none.
const SetupStep* findSetupStep(std::string_view id);

}  // namespace qvx
