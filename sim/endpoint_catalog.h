#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// Which read family ("json-retrieve", "json-data", "json-arraydata") serves an endpoint; the Konnektor answers 404
// when an endpoint is asked for under another family.
std::optional<std::string_view> familyOf(std::string_view endpoint);

const std::vector<std::string_view>& allEndpoints();

// The value an endpoint has when a scenario leaves it out.
nlohmann::ordered_json emptyValueOf(std::string_view endpoint);

}  // namespace qvx::sim
