#include "util/snapshot_text.h"

#include "util/json_text.h"

namespace qvx {
namespace {

[[noreturn]] void damaged(const std::string& fileName, std::size_t character, const std::string& reason) {
    throw DamagedSnapshot("Die Datei '" + fileName + "' ist keine gültige Sicherung (Zeichen " + std::to_string(character) +
                          "): " + reason);
}

}  // namespace

KonnektorInfo parseSnapshotText(const std::string& text, const std::string& fileName) {
    KonnektorInfo record;
    try {
        record = parseJson(text);
    } catch (const Json::parse_error& e) {
        const JsonTextFault fault = describeJsonFault(text, e);
        damaged(fileName, fault.character, fault.reason);
    }
    // Every step reads the record's sections by name; a list or a single value holds none.
    if (!record.is_object()) damaged(fileName, 1 + text.find_first_not_of(" \t\r\n"), "sie enthält kein JSON-Objekt");
    return record;
}

}  // namespace qvx
