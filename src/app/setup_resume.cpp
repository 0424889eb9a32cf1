#include "app/setup_resume.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/setup_steps.h"
#include "app/snapshot.h"
#include "crypto/sha256.h"
#include "konnektor/product_version.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "report/summary_card.h"
#include "util/json_text.h"
#include "util/strings.h"

namespace qvx {
namespace {

// The record of an interrupted run, if there is one that belongs here; a record that does not is
// set aside with a line that says why.
std::optional<SetupProgress> earlierRecord(const SetupProgress& fresh) {
    if (!fileExists(kProgressFile)) return std::nullopt;
    std::optional<SetupProgress> found;
    try {
        found = progressFromJson(parseJson(readWholeFile(kProgressFile)));
    } catch (const Json::exception&) {}
    const char* why = !found                                          ? "ist beschädigt"
                      : found->snapshotSha256 != fresh.snapshotSha256 ? "gehört zu einer anderen Sicherung"
                      : found->konnektor != fresh.konnektor           ? "gehört zu einem anderen Konnektor"
                                                                      : nullptr;
    if (!why) return found;
    const auto asideName = supersededName(kProgressFile, modificationTime(kProgressFile));
    moveReplacing(kProgressFile, asideName);
    const std::u8string aside = asideName.u8string();
    printAndLog(yellow(" > Die Datei '" + std::string(kProgressFile) + "' " + why + " und wurde als '" +
                       std::string(aside.begin(), aside.end()) + "' beiseitegelegt; die Einrichtung beginnt von vorn."));
    return std::nullopt;
}

// These steps as the summary names them, separated by commas.
std::string namesOf(const std::vector<const SetupStep*>& steps) {
    std::string names;
    for (const SetupStep* step : steps) names += (names.empty() ? "" : ", ") + stepName(*step);
    return names;
}

}  // namespace

SetupProgress takeOverOrStart(StepContext& context, std::map<std::string, StepOutcome, std::less<>>& earlier) {
    SetupProgress fresh;
    fresh.snapshotSha256 = sha256Hex(readWholeFile(kSnapshotFile));
    fresh.konnektor = konnektorIdentity(context.state.infoservice.value_or(nullptr), context.konnektor.ADR());
    fresh.startedAt = nowAsConsoleStamp();
    std::optional<SetupProgress> record = earlierRecord(fresh);
    if (!record) return fresh;
    // Each finished step is taken over when the Konnektor still shows what it did (a probe whose read
    // fails counts as not shown) and the steps it relies on are taken over too; every other step of
    // the run runs (again), in order.
    std::vector<const SetupStep*> takenOver;
    std::vector<const SetupStep*> notShown;
    std::set<std::string_view> running;
    for (const SetupStep& step : setupSteps()) {
        if (step.kind != StepKind::Run) continue;
        const SetupProgress::Step* earlierStep = record->step(step.id);
        const bool finishedBefore = earlierStep && finished(earlierStep->outcome);
        const bool reliesOnARunningStep = step.reliesOnAllBefore ? !running.empty() : running.count(step.reliesOn) > 0;
        const bool shown =
            finishedBefore && step.stillShown && !reliesOnARunningStep && step.stillShown(context, earlierStep->kept);
        if (shown) {
            takenOver.push_back(&step);
            continue;
        }
        running.insert(step.id);
        if (finishedBefore) notShown.push_back(&step);
    }
    if (takenOver.empty() && notShown.empty()) return fresh;  // nothing finished that this run would leave out
    if (takenOver.empty()) {
        printAndLog(yellow(" > Der Konnektor zeigt die frühere Einrichtung nicht mehr; die Einrichtung beginnt von vorn."));
        return fresh;
    }
    const auto firstToRun = std::find_if(setupSteps().begin(), setupSteps().end(), [&](const SetupStep& step) {
        return step.kind == StepKind::Run && running.count(step.id);
    });
    const std::string next(firstToRun != setupSteps().end() ? firstToRun->id : stepOfKind(StepKind::Final).id);
    printAndLog(
        yellow(" > Eine unterbrochene Einrichtung dieses Konnektors wurde gefunden (begonnen am " + record->startedAt + ")."));
    printAndLog(yellow(" > Abgeschlossen: " + namesOf(takenOver)));
    if (!notShown.empty())
        printAndLog(yellow(" > Vom Konnektor nicht mehr bestätigt, daher erneut auszuführen: " + namesOf(notShown)));
    printAndLog(yellow("Soll die Einrichtung mit Schritt (" + next + ") fortgesetzt werden (J/n)?"));
    if (!isYes(readLine("=> "))) return fresh;

    for (const SetupStep* step : takenOver) {
        const SetupProgress::Step* earlierStep = record->step(step->id);
        if (step->restore) step->restore(context, earlierStep->kept);
        earlier.emplace(std::string(step->id), earlierStep->outcome);
    }
    if (record->onlineScopeLeftOff) context.konnektor.noteOnlineScopeLeftOff();
    return *record;
}

}  // namespace qvx
