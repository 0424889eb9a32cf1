/*
 * Converts a set-up run's progress record to JSON and back, and saves it to disk. `record` keeps
 * one entry per step id, and `step` looks an entry up by id. `progressJson` writes the steps as an
 * object keyed by id. `progressFromJson` rebuilds the record from that object, or gives nothing at
 * all if any part is missing or of another kind. `saveProgress` writes the compact JSON
 * atomically, readable by its owner only.
 */
#include "app/setup_progress.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/json_text.h"

namespace qvx {
namespace {

// Gives the member's string, or null when the member is absent or is not a string.
const std::string* text(const Json& json, const char* key) {
    const Json* member = findMember(json, key);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

}  // namespace

const SetupProgress::Step* SetupProgress::step(std::string_view id) const {
    const auto hit = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.id == id; });
    return hit == steps.end() ? nullptr : &*hit;
}

void SetupProgress::record(std::string_view id, StepOutcome outcome, Json kept) {
    // Removing any older entry before appending keeps each id once, and a step recorded again
    // moves to the end.
    steps.erase(std::remove_if(steps.begin(), steps.end(), [&](const Step& s) { return s.id == id; }), steps.end());
    steps.push_back({std::string(id), outcome, nowAsConsoleStamp(), std::move(kept)});
}

Json progressJson(const SetupProgress& progress) {
    Json steps = Json::object();
    for (const auto& step : progress.steps) {
        Json entry = Json{{"outcome", outcomeText(step.outcome)}, {"ended", step.endedAt}};
        // A null `kept` is left out, and reading turns a missing "kept" back into null, so both
        // forms give the same record.
        if (!step.kept.is_null()) entry["kept"] = step.kept;
        steps[step.id] = std::move(entry);
    }
    return Json{{"snapshot_sha256", progress.snapshotSha256},
                {"konnektor", progress.konnektor},
                {"started", progress.startedAt},
                {"steps", steps},
                {"online_scope_left_off", progress.onlineScopeLeftOff}};
}

std::optional<SetupProgress> progressFromJson(const Json& json) {
    SetupProgress progress;
    const std::string* sha = text(json, "snapshot_sha256");
    const std::string* started = text(json, "started");
    const Json* konnektor = findMember(json, "konnektor");
    const Json* steps = findMember(json, "steps");
    const Json* online = findMember(json, "online_scope_left_off");
    if (!sha || !started || !konnektor || !konnektor->is_object() || !steps || !steps->is_object() || !online ||
        !online->is_boolean())
        return std::nullopt;
    for (const auto& [id, step] : steps->items()) {
        const std::string* outcome = text(step, "outcome");
        const std::string* ended = text(step, "ended");
        const auto parsed = outcome ? outcomeFromText(*outcome) : std::nullopt;
        // One step with an unknown outcome text or no end stamp rejects the whole record, not just
        // that step.
        if (!parsed || !ended) return std::nullopt;
        const Json* kept = findMember(step, "kept");
        progress.steps.push_back({id, *parsed, *ended, kept ? *kept : Json(nullptr)});
    }
    progress.snapshotSha256 = *sha;
    progress.konnektor = *konnektor;
    progress.startedAt = *started;
    progress.onlineScopeLeftOff = online->get<bool>();
    return progress;
}

void saveProgress(const SetupProgress& progress) {
    writeFileAtomically(kProgressFile, toCompactJson(progressJson(progress)), Readers::OwnerOnly);
}

}  // namespace qvx
