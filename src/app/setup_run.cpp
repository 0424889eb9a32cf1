#include "app/setup_run.h"

#include <string>

#include "app/setup_resume.h"
#include "app/step_watch.h"
#include "app/unexpected_failure.h"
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

StepOutcome runSingleStep(const SetupStep& step, StepContext& context) {
    context.singleEntry = true;
    if (step.before) step.before(context);
    const RedLineWatch watch;
    return withFailuresSeen(step.run(context), watch.seen());
}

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
        printAndLog(fileNotWrittenMessage(std::string(name.begin(), name.end()), systemReason(e.refusal())));
    } catch (...) {
        reportUnexpectedFailure(AfterFailure::NextStep);
    }
    return false;
}

StepOutcome SetupRun::guarded(const SetupStep& step) {
    // The work before the step is guarded on its own and reports its own failures: the step runs
    // whatever became of it.
    // A sign-in that fails while the step runs counts against this step alone.
    context_.konnektor.beginStep();
    if (step.before) guarded([&] { step.before(context_); });
    markSetupProgress(step.id);
    const RedLineWatch watch;
    StepOutcome outcome = StepOutcome::NotDone;
    guarded([&] { outcome = step.run(context_); });
    markSetupProgress(std::string(step.id) + " Ende");
    // A red line the step's own outcome did not account for still counts against it.
    return withFailuresSeen(outcome, watch.seen());
}

SetupRunResult SetupRun::all() {
    const SetupStep& gate = stepOfKind(StepKind::Gate);
    // Before the gate holds, nothing has been changed: a failure here ends the phase.
    markSetupProgress(gate.id);
    const StepOutcome ready = gate.run(context_);
    std::map<std::string, StepOutcome, std::less<>> earlier;
    // An interrupted run is looked for only once the gate holds; should that fail, the set-up
    // starts from the beginning.
    if (ready != StepOutcome::NotDone && !guarded([&] { progress_ = takeOverOrStart(context_, earlier); })) earlier.clear();
    markSetupProgress(std::string(gate.id) + " Ende");
    if (ready == StepOutcome::NotDone) return result_;
    result_.started = true;
    noteProgress(gate, ready);
    runSteps(earlier);
    return result_;
}

void SetupRun::runSteps(const std::map<std::string, StepOutcome, std::less<>>& earlier) {
    SetupState& state = context_.state;
    for (const SetupStep& step : setupSteps()) {
        if (step.kind != StepKind::Run) continue;
        if (const auto done = earlier.find(step.id); done != earlier.end()) {
            results_.push_back({&step, done->second, true});
            continue;
        }
        const StepOutcome outcome = guarded(step);
        results_.push_back({&step, outcome});
        noteProgress(step, outcome);
    }
    printSetupSummary(results_);
    printAndLog("\nAutomatische Konfiguration fertiggestellt in " +
                std::to_string(roundHalfEven(wallSeconds() - state.startTime)) + " Sekunden.\n");
    guarded([&] { completeProtocol(); });
    // After the summary nothing is left to continue, whether or not the protocol took the set-up.
    deleteFileIfExists(kProgressFile);
    // The final question's answer changes nothing of the set-up's outcome, which is summed up above.
    (void)guarded(stepOfKind(StepKind::Final));
}

void SetupRun::completeProtocol() {
    const SetupState& state = context_.state;
    const auto rows = summaryRows(results_);
    result_.protocolExtended =
        addPostcheckToHTML(state.checkResults.value_or(nullptr), state.comparison ? &*state.comparison : nullptr, &rows);
    if (result_.protocolExtended) announceProtocol(ProtocolNews::Extended);
}

void SetupRun::noteProgress(const SetupStep& step, StepOutcome outcome) {
    progress_.record(step.id, outcome, step.remember ? step.remember(context_) : Json(nullptr));
    progress_.onlineScopeLeftOff = context_.konnektor.onlineScopeLeftOff();
    try {
        saveProgress(progress_);
        progressUnwritable_ = false;
    } catch (const FileNotWritten& e) {
        if (!progressUnwritable_) printAndLog(fileNotWrittenMessage(kProgressFile, systemReason(e.refusal())));
        progressUnwritable_ = true;
    }
}

SetupRunResult configNew(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state) {
    Step step("configNew");
    state = SetupState{};
    SetupRun run(konnektor, ais, state);
    return run.all();
}

}  // namespace qvx
