#include "app/setup_run.h"

#include <string>

#include "app/step_watch.h"
#include "app/unexpected_failure.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "util/step_trail.h"

namespace qvx {

bool SetupRun::guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const Interrupted&) {
        throw;
    } catch (const InputClosed&) {
        throw;
    } catch (const FileNotWritten& e) {
        // The working directory's problem, named with its file; the rest of the set-up goes on.
        takeFailureTrail();
        const std::u8string name = e.path().u8string();
        printAndLog(fileNotWrittenMessage(std::string(name.begin(), name.end())));
    } catch (...) {
        reportUnexpectedFailure(AfterFailure::NextStep);
    }
    return false;
}

StepOutcome SetupRun::guarded(const SetupStep& step) {
    markSetupProgress(step.id);
    const RedLineWatch watch;
    StepOutcome outcome = StepOutcome::NotDone;
    guarded([&] { outcome = step.run(context_); });
    markSetupProgress(std::string(step.id) + " Ende");
    return withFailuresSeen(outcome, watch.seen());
}

void SetupRun::all() {
    const SetupStep& preconditions = *findSetupStep("2a");
    // Before the preconditions hold, nothing has been changed: a failure here ends the phase.
    markSetupProgress(preconditions.id);
    const bool ready = preconditions.run(context_) != StepOutcome::NotDone;
    markSetupProgress(std::string(preconditions.id) + " Ende");
    if (!ready) return;
    SetupState& state = context_.state;
    for (const SetupStep& step : setupSteps()) {
        if (!step.inSummary) continue;
        // The trust-list step switched ONLINE off; when the card-terminal step could not switch it
        // on again, the post-check would only find the Konnektor's services off.
        if (step.id == "2j" && context_.konnektor.onlineScopeLeftOff())
            guarded([&] { (void)context_.konnektor.switchOnlineScopeOn(*state.snapshot); });
        results_.push_back({&step, guarded(step)});
    }
    printSetupSummary(results_);
    printAndLog("\nAutomatische Konfiguration fertiggestellt in " +
                std::to_string(roundHalfEven(wallSeconds() - state.startTime)) + " Sekunden.\n");
    guarded([&] { completeProtocol(); });
    (void)guarded(*findSetupStep("2k"));
}

void SetupRun::completeProtocol() {
    const SetupState& state = context_.state;
    const auto rows = summaryRows(results_);
    (void)addPostcheckToHTML(state.checkResults, state.comparison ? &*state.comparison : nullptr, &rows);
}

}  // namespace qvx
