#include "app/setup_resume.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "app/setup_steps.h"
#include "app/snapshot.h"
#include "crypto/sha256.h"
#include "konnektor/product_version.h"
#include "konnektor/smcb_fields.h"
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

bool finishedIn(const SetupProgress& progress, std::string_view id) {
    const SetupProgress::Step* step = progress.step(id);
    return step && finished(step->outcome);
}

// The steps phase 2 runs after its preconditions, in their order (2b-2j, 2l).
std::vector<std::string_view> runOrder() {
    std::vector<std::string_view> ids;
    for (const auto& step : setupSteps())
        if (step.inSummary) ids.push_back(step.id);
    return ids;
}

std::size_t positionOf(std::string_view id) {
    const auto ids = runOrder();
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// Whether the Konnektor still shows the latest of the steps before `resumeAt` that leave a
// lasting mark on it.
bool stillShown(StepContext& context, const SetupProgress& progress, std::size_t resumeAt) {
    const auto before = [&](std::string_view id) { return positionOf(id) < resumeAt && finishedIn(progress, id); };
    if (before("2h")) return context.konnektor.showsRegistration(*context.state.snapshot);
    if (before("2g")) return context.konnektor.showsTlsMandatory();
    if (before("2d")) return context.konnektor.showsActiveTerminals(progress.activeTerminals);
    return true;
}

// The SMC-B chosen in the interrupted run, as the new Konnektor lists it now. Nothing when it is no
// longer inserted.
std::optional<Json> insertedCard(StepContext& context, const std::string& iccsn) {
    for (const auto& card : context.konnektor.getSMCBs(*context.state.snapshot))
        if (smcbIccsn(card) == iccsn) return card;
    return std::nullopt;
}

}  // namespace

SetupProgress takeOverOrStart(StepContext& context, std::map<std::string, StepOutcome, std::less<>>& earlier) {
    SetupProgress fresh;
    fresh.snapshotSha256 = sha256Hex(readWholeFile(kSnapshotFile));
    fresh.konnektor = konnektorIdentity(context.state.infoservice.value_or(nullptr), context.konnektor.ADR());
    fresh.startedAt = nowAsConsoleStamp();
    std::optional<SetupProgress> record = earlierRecord(fresh);
    if (!record) return fresh;
    const auto ids = runOrder();
    std::size_t resumeAt = 0;
    while (resumeAt < ids.size() && finishedIn(*record, ids[resumeAt])) ++resumeAt;
    if (resumeAt == 0) return fresh;  // nothing finished that this run would leave out

    // The card chosen before: a registration still to come needs it as it is inserted now; one no
    // longer inserted is chosen again.
    std::optional<Json> card;
    if (resumeAt > positionOf("2f")) {
        if (resumeAt > positionOf("2h")) card = smcbWithIccsn(record->smcbIccsn);
        else card = insertedCard(context, record->smcbIccsn);
        if (!card) resumeAt = positionOf("2f");
    }
    if (!stillShown(context, *record, resumeAt)) {
        printAndLog(yellow(" > Der Konnektor zeigt die frühere Einrichtung nicht mehr; die Einrichtung beginnt von vorn."));
        return fresh;
    }
    std::string done;
    for (const auto id : ids)
        if (finishedIn(*record, id)) done += (done.empty() ? "" : ", ") + stepLabel(id, findSetupStep(id)->menuText);
    const std::string next = resumeAt < ids.size() ? std::string(ids[resumeAt]) : "2k";
    printAndLog(
        yellow(" > Eine unterbrochene Einrichtung dieses Konnektors wurde gefunden (begonnen am " + record->startedAt + ")."));
    printAndLog(yellow(" > Abgeschlossen: " + done));
    printAndLog(yellow("Soll die Einrichtung mit Schritt (" + next + ") fortgesetzt werden (J/n)?"));
    if (!isYes(readLine("=> "))) return fresh;

    for (std::size_t i = 0; i < resumeAt; ++i) earlier.emplace(std::string(ids[i]), record->step(ids[i])->outcome);
    if (card) context.state.smcb = card;
    context.state.activeTerminals = record->activeTerminals;
    if (record->onlineScopeLeftOff) context.konnektor.noteOnlineScopeLeftOff();
    return *record;
}

}  // namespace qvx
