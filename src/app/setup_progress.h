#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/step_outcome.h"
#include "util/json.h"

namespace qvx {

inline constexpr const char* kProgressFile = "phase2_progress.json";

// How far entry 2 got with one new Konnektor, kept beside the snapshot while phase 2 runs, so that
// a run cut short (an empty battery, a closed window, Windows restarting) can be continued by the
// next. It names the snapshot and the Konnektor it belongs to, and for each step how it ended and
// what a later run needs of it (the step's own row says what); it holds no secret.
struct SetupProgress {
    struct Step {
        std::string id;
        StepOutcome outcome;
        std::string endedAt;  // "dd.mm.yyyy hh:mm:ss"
        Json kept;            // what the step remembered, or null
    };

    std::string snapshotSha256;
    Json konnektor = Json::object();  // who the new Konnektor is (konnektorIdentity, konnektor/product_version.h)
    std::string startedAt;            // "dd.mm.yyyy hh:mm:ss"
    std::vector<Step> steps;          // each step once, with its latest outcome
    bool onlineScopeLeftOff = false;  // ONLINE switched off (2c) and not on again yet

    const Step* step(std::string_view id) const;
    // Notes how a step ended, now, and what it keeps.
    void record(std::string_view id, StepOutcome outcome, Json kept = nullptr);
};

Json progressJson(const SetupProgress& progress);
// The record in a file's JSON; none when a part is missing or of another kind.
std::optional<SetupProgress> progressFromJson(const Json& json);

// Writes the record atomically, for its owner only. Throws FileNotWritten.
void saveProgress(const SetupProgress& progress);

}  // namespace qvx
