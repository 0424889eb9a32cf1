/*
 * Turns phase 2's step results into its summary, once as coloured lines printed and logged, once
 * as rows for the protocol's card. Both share the same step label and outcome text, and any step
 * not done carries its by-hand instruction.
 */
#include "app/setup_summary.h"

#include <string>

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

std::string outcomeShown(const StepResult& result) {
    std::string text(outcomeText(result.outcome));
    // A step taken over from an interrupted run reads, for example, "erledigt (früherer Lauf)".
    if (result.earlierRun) text += " (früherer Lauf)";
    return text;
}

std::string stepShown(const StepResult& result) { return stepLabel(result.step->id, result.step->menuText); }

std::string inColour(StepOutcome outcome, const std::string& line) {
    switch (outcome) {
        case StepOutcome::Done: return green(line);
        case StepOutcome::WithErrors: return yellow(line);
        case StepOutcome::NotDone: return red(line);
        // Skipped steps stay uncoloured: there was nothing to do, so nothing to flag.
        case StepOutcome::Skipped: return line;
    }
    // Reached only by a value outside the four named outcomes; the line is then shown uncoloured.
    return line;
}

SummaryTone toneOf(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Done: return SummaryTone::Done;
        case StepOutcome::WithErrors: return SummaryTone::WithErrors;
        case StepOutcome::NotDone: return SummaryTone::NotDone;
        case StepOutcome::Skipped: return SummaryTone::Skipped;
    }
    // An unknown outcome is given the gravest tone rather than passing as done.
    return SummaryTone::NotDone;
}

}  // namespace

void printSetupSummary(const std::vector<StepResult>& results) {
    printAndLog(yellow("\n --- Ergebnis der Einrichtung --- \n"));
    for (const auto& result : results) {
        printAndLog(inColour(result.outcome, "  " + stepShown(result) + ": " + outcomeShown(result)));
        if (result.outcome != StepOutcome::Done) printAndLog("     -> " + std::string(result.step->byHand));
    }
}

std::vector<SummaryRow> summaryRows(const std::vector<StepResult>& results) {
    std::vector<SummaryRow> rows;
    rows.reserve(results.size());
    for (const auto& result : results)
        rows.push_back({stepShown(result), outcomeShown(result), toneOf(result.outcome),
                        result.outcome == StepOutcome::Done ? "" : std::string(result.step->byHand)});
    return rows;
}

}  // namespace qvx
