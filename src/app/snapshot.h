#pragma once
#include "util/json.h"
#include "util/snapshot_text.h"

namespace qvx {

// What the verification read back from the new Konnektor, in the snapshot's form.
inline constexpr const char* kNewKonnektorFile = "new_konnektor_info.json";

bool snapshotExists();
// Whether the snapshot file is there; when it is not, a red line says so (F201).
bool snapshotAtHand();

// Writes the record as one ASCII line; an earlier file is kept under its time-stamped name.
void saveSnapshot(const KonnektorInfo& info);

// Writes what was read from the new Konnektor as the snapshot is written: one ASCII line, for the
// owner only, an earlier file kept under its time-stamped name.
void saveNewKonnektorRecord(const KonnektorInfo& info);

// Reads and parses the snapshot file; a damaged file is an unexpected failure (DamagedSnapshot)
// whose message says what is wrong and where.
KonnektorInfo loadSnapshot();

}  // namespace qvx
