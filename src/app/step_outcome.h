#pragma once
#include <optional>
#include <string_view>

namespace qvx {

// How a step of the set-up ended, as the summary names it.
enum class StepOutcome {
    Done,        // "erledigt": everything the step does happened
    WithErrors,  // "mit Fehlern": the step ran through, but with failures (red lines) on the way
    NotDone,     // "nicht erledigt": the step could not do its work
    Skipped,     // "übersprungen": there was nothing to do
};

std::string_view outcomeText(StepOutcome outcome);
// The outcome a text names, or none.
std::optional<StepOutcome> outcomeFromText(std::string_view text);

// A step that met a failure (a red line) on its way was not done without errors, whatever it
// reported itself.
StepOutcome withFailuresSeen(StepOutcome outcome, bool redLineSeen);

// Finished: not to be done again when an interrupted set-up goes on.
inline bool finished(StepOutcome outcome) { return outcome != StepOutcome::NotDone; }

}  // namespace qvx
