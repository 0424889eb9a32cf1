#include "app/snapshot.h"

#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/snapshot_text.h"

namespace qvx {

bool snapshotExists() { return fileExists(kSnapshotFile); }

bool snapshotAtHand() {
    if (snapshotExists()) return true;
    printAndLog(red(std::string(" [X] Die Datei '") + kSnapshotFile + "' existiert im aktuellen Verzeichnis nicht (F201)!"));
    return false;
}

// The snapshot can hold the client systems' access data of the Konnektor's configuration.
void saveSnapshot(const KonnektorInfo& info) { writeSuperseding(kSnapshotFile, toCompactJson(info), Readers::OwnerOnly); }

// The new Konnektor's configuration holds the same kind of access data.
void saveNewKonnektorRecord(const KonnektorInfo& info) {
    writeSuperseding(kNewKonnektorFile, toCompactJson(info), Readers::OwnerOnly);
}

KonnektorInfo loadSnapshot() { return parseSnapshotText(readWholeFile(kSnapshotFile), kSnapshotFile); }

}  // namespace qvx
