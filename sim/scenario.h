#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::sim {

enum class LoginMode { Success, Redirect, WrongCredentials, OtherPage, Status };

// The Konnektor a test run talks to: its data, its admin account and how its login behaves.
struct Scenario {
    std::string user;
    std::string password;
    LoginMode loginMode = LoginMode::Success;
    int loginStatus = 401;             // only for LoginMode::Status
    std::optional<std::string> token;  // random per run when absent
    bool checkToken = true;
    nlohmann::ordered_json endpoints = nlohmann::ordered_json::object();  // every catalogued endpoint present
    nlohmann::ordered_json actions = nlohmann::ordered_json::object();
    nlohmann::ordered_json faults = nlohmann::ordered_json::object();

    // Terminals that perform/discover-cts and perform/add-ct bring into the "cardterminals" rows.
    nlohmann::ordered_json discoverableTerminals = nlohmann::ordered_json::array();
    nlohmann::ordered_json addableTerminals = nlohmann::ordered_json::array();
    nlohmann::ordered_json registration = nlohmann::ordered_json::object();  // {"contract_id", "refuse"}

    // The simulator's own settings for single cards (by CARDHANDLE) and terminals (by CTID): lower-case members of
    // their entries, overlaid by "card_settings" / "terminal_settings". They never reach the client.
    std::map<std::string, nlohmann::ordered_json> cardSettings;
    std::map<std::string, nlohmann::ordered_json> terminalSettings;

    // Top-level members a json-store of the endpoint accepts without applying them: they keep their value (or stay
    // absent), so the Konnektor reads back differently from what was stored.
    std::map<std::string, std::vector<std::string>> unappliedFields;
};

// Konnektor members are upper case; a member without any upper-case letter is one of the simulator's settings.
bool isSettingName(const std::string& key);

// Reads the file, applies the JSON merge patches (RFC 7386) in order and checks the result. Throws
// std::runtime_error naming the files and the problem.
Scenario loadScenario(const std::filesystem::path& file, const std::vector<std::filesystem::path>& patches = {});
Scenario parseScenario(const nlohmann::ordered_json& doc);

}  // namespace qvx::sim
