#pragma once
#include <span>
#include <string_view>

#include "app/setup_state.h"
#include "app/step_outcome.h"
#include "util/json.h"

namespace qvx {

// Where a step stands in phase 2: the gate that must hold before anything is changed (2a), one of
// the steps the phase runs in order, or the question at its very end (2k).
enum class StepKind { Gate, Run, Final };

// What a step needs before it can run as a single menu entry: a login, the record from 2a, and
// for the registration a prepared SMC-B. Checked in this order.
enum class StepNeeds { Login, Snapshot, ChosenSmcb };

// One step of the set-up of the new Konnektor: its whole life in one row. The menu lists and runs
// it (entry {id}), phase 2 runs it in this order, the progress record keeps what it `remember`s,
// a continued run asks `stillShown` and `restore`s what it kept, and the summary names it.
struct SetupStep {
    std::string_view id;        // "2a" ... "2l"
    std::string_view menuText;  // the menu's words for it
    StepKind kind;
    StepNeeds needs;
    StepOutcome (*run)(StepContext&);
    std::string_view byHand;  // what the technician does by hand when it was not done
    // Work done before the step, in phase 2 and from the menu alike; its failures are its own
    // report's and the step runs all the same.
    void (*before)(StepContext&) = nullptr;
    // What a later run needs of this step once it has ended, kept in the progress record.
    Json (*remember)(const StepContext&) = nullptr;
    // Takes back what it kept when a continued run takes the step over.
    void (*restore)(StepContext&, const Json& kept) = nullptr;
    // Whether the new Konnektor still shows what the step did, for a continued run: a step is taken
    // over only when this holds. A step without it is never taken over: it runs again.
    bool (*stillShown)(StepContext&, const Json& kept) = nullptr;
    // An earlier step whose work this one's relies on: whenever that one runs again, so does this.
    std::string_view reliesOn = {};
    // Runs again whenever any earlier step of the run does (a check of all that came before).
    bool reliesOnAllBefore = false;
};

// The steps in the menu's order, 2a to 2l.
std::span<const SetupStep> setupSteps();

// The step with this id, or none.
const SetupStep* findSetupStep(std::string_view id);

// The step that provides what a step needs: the record (the gate), the chosen SMC-B.
const SetupStep& stepProviding(StepNeeds need);

// The step of that kind (the gate, the final question).
const SetupStep& stepOfKind(StepKind kind);

// The text by which the summary and the continuation name a step: "{id}) {menu text}".
std::string stepName(const SetupStep& step);

}  // namespace qvx
