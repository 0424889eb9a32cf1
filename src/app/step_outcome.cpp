#include "app/step_outcome.h"

namespace qvx {

std::string_view outcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Done: return "erledigt";
        case StepOutcome::WithErrors: return "mit Fehlern";
        case StepOutcome::NotDone: return "nicht erledigt";
        case StepOutcome::Skipped: return "übersprungen";
    }
    return "nicht erledigt";
}

StepOutcome withFailuresSeen(StepOutcome outcome, bool redLineSeen) {
    if (!redLineSeen) return outcome;
    return outcome == StepOutcome::NotDone ? StepOutcome::NotDone : StepOutcome::WithErrors;
}

}  // namespace qvx
