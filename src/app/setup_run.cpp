#include "app/setup_run.h"

#include "app/setup_resume.h"

#include <string>

#include "app/step_watch.h"
#include "app/unexpected_failure.h"
#include "konnektor/smcb_fields.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "report/protocol_opening.h"
#include "util/json_text.h"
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
    const StepOutcome ready = preconditions.run(context_);
    std::map<std::string, StepOutcome, std::less<>> earlier;
    // An interrupted run is looked for only once the preconditions hold; should that fail, the
    // set-up starts from the beginning.
    if (ready != StepOutcome::NotDone && !guarded([&] { progress_ = takeOverOrStart(context_, earlier); })) earlier.clear();
    markSetupProgress(std::string(preconditions.id) + " Ende");
    if (ready == StepOutcome::NotDone) return;
    noteProgress(preconditions, ready);
    runSteps(earlier);
}

void SetupRun::runSteps(const std::map<std::string, StepOutcome, std::less<>>& earlier) {
    SetupState& state = context_.state;
    for (const SetupStep& step : setupSteps()) {
        if (!step.inSummary) continue;
        if (const auto done = earlier.find(step.id); done != earlier.end()) {
            results_.push_back({&step, done->second, true});
            continue;
        }
        // The trust-list step switched ONLINE off; when the card-terminal step could not switch it
        // on again, the post-check would only find the Konnektor's services off.
        if (step.id == "2j" && context_.konnektor.onlineScopeLeftOff())
            guarded([&] { (void)context_.konnektor.switchOnlineScopeOn(*state.snapshot); });
        const StepOutcome outcome = guarded(step);
        results_.push_back({&step, outcome});
        noteProgress(step, outcome);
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
    // Once the protocol holds the set-up, nothing is left to continue.
    if (addPostcheckToHTML(state.checkResults.value_or(nullptr), state.comparison ? &*state.comparison : nullptr, &rows)) {
        deleteFileIfExists(kProgressFile);
        announceProtocol(ProtocolNews::Extended);
    }
}

void SetupRun::noteProgress(const SetupStep& step, StepOutcome outcome) {
    progress_.record(step.id, outcome);
    const SetupState& state = context_.state;
    if (step.id == "2d") progress_.activeTerminals = state.activeTerminals;
    if (step.id == "2f") progress_.smcbIccsn = state.smcb ? smcbIccsn(*state.smcb) : "";
    progress_.onlineScopeLeftOff = context_.konnektor.onlineScopeLeftOff();
    try {
        saveProgress(progress_);
        progressUnwritable_ = false;
    } catch (const FileNotWritten&) {
        if (!progressUnwritable_) printAndLog(fileNotWrittenMessage(kProgressFile));
        progressUnwritable_ = true;
    }
}

}  // namespace qvx
