/*
 * Builds the expected snapshot record for a scenario. It takes the scenario file's "endpoints"
 * object, applies a merge patch, and copies out a fixed list of keys in a fixed order. The "ais"
 * and "checkResults" entries are then replaced with constant values.
 */
#include "snapshot_record.h"

#include <filesystem>

#include "temp_dir.h"

namespace qvx::test {

const std::vector<std::string>& recordKeys() {
    // Because ordered_json keeps insertion order, the record's keys follow this list exactly.
    static const std::vector<std::string> keys = {"umgebung",
                                                  "infoservice",
                                                  "cards",
                                                  "cardservice",
                                                  "cardterminals",
                                                  "cardterminalservice",
                                                  "certificateservice",
                                                  "protocolservice",
                                                  "lanwanservice",
                                                  "vpnservice",
                                                  "registrationservice",
                                                  "ntpservice",
                                                  "dnsservice",
                                                  "management",
                                                  "clientsysteme",
                                                  "clientsystem-certificates",
                                                  "authentication-certificates",
                                                  "fmvsdm",
                                                  "usermanagement",
                                                  "users",
                                                  "update",
                                                  "signservice",
                                                  "infomodell",
                                                  "ais",
                                                  "checkResults"};
    return keys;
}

nlohmann::ordered_json scenarioJson(const std::string& scenarioFile) {
    // Scenario names are relative to the source tree's sim/scenarios directory, e.g.
    // "old-konnektor.json".
    return nlohmann::ordered_json::parse(readFile(std::filesystem::path(QVX_SOURCE_DIR) / "sim/scenarios" / scenarioFile));
}

nlohmann::ordered_json recordFromScenario(const std::string& scenarioFile, const nlohmann::ordered_json& endpointPatch) {
    // The patch uses JSON merge-patch rules, so a null member in it deletes that endpoint.
    nlohmann::ordered_json endpoints = scenarioJson(scenarioFile)["endpoints"];
    endpoints.merge_patch(endpointPatch);
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // operator[] on the non-const copy yields null for a key the scenario lacks, so every listed
    // key is present in the record.
    for (const auto& key : recordKeys()) record[key] = endpoints[key];
    // Whatever the scenario holds for "ais" and "checkResults" is overwritten with these fixed
    // values.
    record["ais"] = nlohmann::ordered_json::object();
    record["checkResults"] = {{"Routing für Bestandsnetze", true}, {"ais", {{"Standalone ausgeführt", "Ja"}}}};
    return record;
}

}  // namespace qvx::test
