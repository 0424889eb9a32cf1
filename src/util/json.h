#pragma once
#include <nlohmann/json.hpp>

namespace qvx {

// Every JSON value of the program keeps the member order in which it was received or built.
using Json = nlohmann::ordered_json;

// The captured configuration of one Konnektor: endpoint name -> that endpoint's answer, then
// "ais" and "checkResults". One object, passed by reference, so every holder sees changes.
using KonnektorInfo = Json;

}  // namespace qvx
