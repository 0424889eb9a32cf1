/*
 * Maps each step outcome to the German words the summary shows and back, and lowers an outcome
 * when red lines were seen.
 */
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

// Matching is exact, so any other spelling or wording gives no outcome.
std::optional<StepOutcome> outcomeFromText(std::string_view text) {
    for (const auto outcome : {StepOutcome::Done, StepOutcome::WithErrors, StepOutcome::NotDone, StepOutcome::Skipped})
        if (outcomeText(outcome) == text) return outcome;
    return std::nullopt;
}

// Done or Skipped with a red line become WithErrors; NotDone stays NotDone.
StepOutcome withFailuresSeen(StepOutcome outcome, bool redLineSeen) {
    if (!redLineSeen) return outcome;
    return outcome == StepOutcome::NotDone ? StepOutcome::NotDone : StepOutcome::WithErrors;
}

}  // namespace qvx
