#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "http_frontend.h"

namespace qvx::sim {

// What the action modules share: reading the client's one-line JSON bodies and the row tables of the json-data
// endpoints.

// The object a perform action was sent; nothing when the body is not a JSON object.
std::optional<nlohmann::ordered_json> actionBody(const Exchange& ex);

// A string member, or "" when it is missing or not a string.
std::string textOf(const nlohmann::ordered_json& object, const char* key);

// A boolean member; false when it is missing or not a boolean.
bool flagOf(const nlohmann::ordered_json& object, const char* key);

// The "rows" list of a json-data endpoint ("cards", "cardterminals"), made when the scenario left it out.
nlohmann::ordered_json& rowsOf(nlohmann::ordered_json& endpoints, const char* endpoint);

// The first row whose string member `key` equals `value`; nullptr when there is none.
nlohmann::ordered_json* findRow(nlohmann::ordered_json& rows, const char* key, const std::string& value);

// The current UTC time through strftime.
std::string utcNow(const char* format);

// The administration's HTML error page, which is how the Konnektor refuses a malformed or impossible action.
Reply errorPage(int status);

}  // namespace qvx::sim
