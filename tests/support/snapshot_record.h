#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::test {

// The 25 keys of a saved snapshot, in their order.
const std::vector<std::string>& recordKeys();

// The record phase 1 saves for a simulator scenario (e.g. "old-konnektor.json"), its endpoint
// values merge-patched with `endpointPatch`, standalone adapter, routing reachable.
nlohmann::ordered_json recordFromScenario(const std::string& scenarioFile,
                                          const nlohmann::ordered_json& endpointPatch = nlohmann::ordered_json::object());

// A simulator scenario as JSON.
nlohmann::ordered_json scenarioJson(const std::string& scenarioFile);

}  // namespace qvx::test
