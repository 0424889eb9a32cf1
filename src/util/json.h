#pragma once
#include <nlohmann/json.hpp>

namespace qvx {

// Every JSON value of the program keeps the member order in which it was received or built.
using Json = nlohmann::ordered_json;

// The captured configuration of one Konnektor: endpoint name -> that endpoint's answer, then
// "ais" and "checkResults". One object, passed by reference, so every holder sees changes.
using KonnektorInfo = Json;

// The member `key` of an object; null when the value is no object or lacks the member.
inline const Json* findMember(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The member `key` of an object, or false, as a record holds what could not be read, when the value
// is no object or lacks the member.
inline const Json& memberOrFalse(const Json& value, const char* key) {
    static const Json absent = false;
    const Json* member = findMember(value, key);
    return member ? *member : absent;
}

}  // namespace qvx
