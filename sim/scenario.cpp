#include "scenario.h"

#include "endpoint_catalog.h"
#include "faults.h"

#include <fstream>
#include <stdexcept>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

std::string requireString(const json& obj, const char* key, const char* where) {
    if (!obj.contains(key) || !obj[key].is_string()) {
        throw std::runtime_error(std::string(where) + "." + key + " must be a string");
    }
    return obj[key].get<std::string>();
}

LoginMode parseLoginMode(const std::string& mode) {
    if (mode == "success") return LoginMode::Success;
    if (mode == "redirect") return LoginMode::Redirect;
    if (mode == "wrong_credentials") return LoginMode::WrongCredentials;
    if (mode == "other_page") return LoginMode::OtherPage;
    if (mode == "status") return LoginMode::Status;
    throw std::runtime_error("login.mode \"" + mode + "\" is unknown");
}

// The token travels in a cookie and a header, so anything beyond letters and digits would need quoting there.
bool isCookieSafe(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

Scenario parseScenario(const json& doc) {
    if (!doc.is_object()) throw std::runtime_error("the scenario must be a JSON object");
    Scenario s;

    if (!doc.contains("credentials") || !doc["credentials"].is_object()) {
        throw std::runtime_error("credentials must be an object with user and password");
    }
    s.user = requireString(doc["credentials"], "user", "credentials");
    s.password = requireString(doc["credentials"], "password", "credentials");

    if (doc.contains("login")) {
        const auto& login = doc["login"];
        if (!login.is_object()) throw std::runtime_error("login must be an object");
        if (login.contains("mode")) s.loginMode = parseLoginMode(requireString(login, "mode", "login"));
        if (login.contains("status")) {
            if (!login["status"].is_number_integer()) throw std::runtime_error("login.status must be an integer");
            s.loginStatus = login["status"].get<int>();
            if (s.loginStatus < 100 || s.loginStatus > 999) throw std::runtime_error("login.status is out of range");
        }
    }

    if (doc.contains("token") && !doc["token"].is_null()) {
        s.token = requireString(doc, "token", "scenario");
        if (!isCookieSafe(*s.token)) throw std::runtime_error("token must consist of letters and digits");
    }

    if (doc.contains("check_token")) {
        if (!doc["check_token"].is_boolean()) throw std::runtime_error("check_token must be true or false");
        s.checkToken = doc["check_token"].get<bool>();
    }

    if (doc.contains("endpoints")) {
        if (!doc["endpoints"].is_object()) throw std::runtime_error("endpoints must be an object");
        for (const auto& [name, value] : doc["endpoints"].items()) {
            // A misspelt endpoint would otherwise go unnoticed and the client would see the empty default.
            if (!familyOf(name)) throw std::runtime_error("endpoints." + name + " is not an endpoint of the Konnektor");
        }
    }
    for (const auto name : allEndpoints()) {
        const std::string key(name);
        if (doc.contains("endpoints") && doc["endpoints"].contains(key)) {
            s.endpoints[key] = doc["endpoints"][key];
        } else {
            s.endpoints[key] = emptyValueOf(name);
        }
    }

    if (doc.contains("actions")) {
        if (!doc["actions"].is_object()) throw std::runtime_error("actions must be an object");
        s.actions = doc["actions"];
    }

    if (doc.contains("faults")) {
        if (!doc["faults"].is_object()) throw std::runtime_error("faults must be an object");
        for (const auto& [key, definition] : doc["faults"].items()) {
            try {
                if (!definition.is_null()) parseFault(definition);
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error("faults." + key + ": " + e.what());
            }
        }
        s.faults = doc["faults"];
    }
    return s;
}

Scenario loadScenario(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open scenario " + file.string());
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::parse_error& e) {
        throw std::runtime_error("scenario " + file.string() + " is not valid JSON: " + e.what());
    }
    try {
        return parseScenario(doc);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("scenario " + file.string() + ": " + e.what());
    }
}

}  // namespace qvx::sim
