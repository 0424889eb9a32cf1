#include "app/snapshot.h"

#include "konnektor/endpoints.h"
#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/snapshot_text.h"

namespace qvx {

bool snapshotExists() { return fileExists(kSnapshotFile); }

// The snapshot can hold the client systems' access data of the Konnektor's configuration.
void saveSnapshot(const KonnektorInfo& info) { writeSuperseding(kSnapshotFile, toCompactJson(info), Readers::OwnerOnly); }

// The new Konnektor's configuration holds the same kind of access data.
void saveNewKonnektorRecord(const KonnektorInfo& info) {
    writeSuperseding(kNewKonnektorFile, toCompactJson(info), Readers::OwnerOnly);
}

KonnektorInfo loadSnapshot() { return parseSnapshotText(readWholeFile(kSnapshotFile), kSnapshotFile); }

KonnektorInfo& convertPTV5toPTV4(KonnektorInfo& info) {
    printAndLog("Konvertiere PTV5-Informationen für neuen Konnektor mit PTV4 ...");
    return removeFieldsUnknownToPTV4(info);
}

KonnektorInfo& removeFieldsUnknownToPTV4(KonnektorInfo& info) {
    const auto removeField = [&info](const char* section, const char* field) {
        if (info.contains(section) && info[section].is_object()) info[section].erase(field);
    };
    removeField(endpoint::certificateservice, "CERT_TSL_DOWNLOAD_ADDRESS_INTERNET_BU");
    removeField(endpoint::certificateservice, "CERT_TSL_IP_ADDRESS_INTERNET_BU");
    removeField(endpoint::clientsysteme, "ANCL_CERTIFICATE_USED");
    return info;
}

}  // namespace qvx
