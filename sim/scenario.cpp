/*
 * Reads a scenario JSON, applies patches to it in order and checks it into a Scenario:
 * credentials, login behaviour, token, every endpoint (default empty values for those not given),
 * registration, actions and faults. Card and terminal settings are the lowercase keys. They are
 * taken out of the card and terminal rows and the terminal lists, then merged with the
 * card_settings and terminal_settings sections; a later source overrides an earlier one key by
 * key. Card expiry dates are then recomputed from expires_in_days. Each failed check throws
 * runtime_error naming the JSON path, and loadScenario prefixes the file names.
 */
#include "scenario.h"

#include "endpoint_catalog.h"
#include "faults.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

// Missing and non-string values fail alike, e.g. "credentials.user must be a string".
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
    // An unknown mode is an error rather than a fallback to the default.
    throw std::runtime_error("login.mode \"" + mode + "\" is unknown");
}

// The token travels in a cookie and a header, so anything beyond letters and digits would need quoting there.
bool isCookieSafe(const std::string& s) {
    // An empty token is refused; an empty string would otherwise pass the loop below.
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

// Only letters, digits and the listed punctuation pass; an empty string passes.
bool isPrintableString(const std::string& s) {
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool isStringList(const json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
    }
    return true;
}

// Each known key has its own type rule; any other lowercase key throws, so a misspelt setting is
// caught instead of being ignored.
void checkCardSetting(const std::string& key, const json& value, const std::string& where) {
    const std::string name = where + "." + key;
    if (key == "telematik_id") {
        // It becomes the registrationNumber of the card certificate, a PrintableString.
        if (!value.is_string() || !isPrintableString(value.get<std::string>())) {
            throw std::runtime_error(name + " must be a string of letters, digits, blanks and '()+,-./:=?");
        }
    } else if (key == "pin_status") {
        if (!value.is_string()) throw std::runtime_error(name + " must be a string");
    } else if (key == "soap") {
        static const std::set<std::string> variants{"normal", "no_prefix", "two_certificates", "other_profession"};
        if (!value.is_string() || !variants.count(value.get<std::string>())) {
            throw std::runtime_error(name + " must be normal, no_prefix, two_certificates or other_profession");
        }
    } else if (key == "refuse" || key == "input_cls" || key == "input_wps") {
        if (!isStringList(value)) throw std::runtime_error(name + " must be a list of strings");
    } else if (key == "expires_in_days") {
        // Rejects anything beyond about a hundred years in either direction.
        if (!value.is_number_integer() || value.get<long long>() < -36'500 || value.get<long long>() > 36'500) {
            throw std::runtime_error(name + " must be a whole number of days between -36500 and 36500");
        }
    } else {
        throw std::runtime_error(name + " is not a card setting");
    }
}

void checkTerminalSetting(const std::string& key, const json& value, const std::string& where) {
    const std::string name = where + "." + key;
    if (key == "pairing_failures") {
        // Zero is allowed.
        if (!value.is_number_integer() || value.get<long long>() < 0) {
            throw std::runtime_error(name + " must be a non-negative integer");
        }
    } else if (key == "stays_inactive") {
        if (!value.is_boolean()) throw std::runtime_error(name + " must be true or false");
    } else {
        throw std::runtime_error(name + " is not a terminal setting");
    }
}

using SettingCheck = void (*)(const std::string&, const json&, const std::string&);

// Takes the settings out of each entry and files them under the entry's `idKey` value.
void extractSettings(json& entries, const char* idKey, const std::string& where, SettingCheck check,
                     std::map<std::string, json>& settings) {
    // Changes the entries in place: setting keys are erased, so the rows keep only their data
    // fields. An entry with no settings needs no id. Entries sharing an id merge, the later one
    // winning per key.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        json& entry = entries[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!entry.is_object()) throw std::runtime_error(at + " must be an object");
        json own = json::object();
        for (auto it = entry.begin(); it != entry.end();) {
            if (isSettingName(it.key())) {
                check(it.key(), it.value(), at);
                own[it.key()] = it.value();
                // erase returns the next iterator, so the loop goes on without using an erased
                // one.
                it = entry.erase(it);
            } else {
                ++it;
            }
        }
        if (own.empty()) continue;
        if (!entry.contains(idKey) || !entry[idKey].is_string()) {
            throw std::runtime_error(at + " has settings but no " + idKey);
        }
        settings[entry[idKey].get<std::string>()].update(own);
    }
}

// Section ids need not match any row. Each setting is checked before merging, and section values
// override settings taken from rows.
void mergeSettingsSection(const json& doc, const char* section, SettingCheck check, std::map<std::string, json>& settings) {
    if (!doc.contains(section)) return;
    if (!doc[section].is_object()) throw std::runtime_error(std::string(section) + " must be an object");
    for (const auto& [id, own] : doc[section].items()) {
        const std::string at = std::string(section) + "." + id;
        if (!own.is_object()) throw std::runtime_error(at + " must be an object");
        for (const auto& [key, value] : own.items()) check(key, value, at);
        settings[id].update(own);
    }
}

// An open failure and a parse error give different messages, both naming the file.
json readJson(const std::filesystem::path& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + what + " " + file.string());
    try {
        return json::parse(in);
    } catch (const json::parse_error& e) {
        throw std::runtime_error(std::string(what) + " " + file.string() + " is not valid JSON: " + e.what());
    }
}

// Works on a copy and treats an absent key as an empty list. Settings are taken out first, so
// their keys are not mistaken for terminal fields. Every entry then needs string CTID, MAC_ADRESS
// and IP_ADRESS.
json terminalList(const json& doc, const char* key, std::map<std::string, json>& settings) {
    if (!doc.contains(key)) return json::array();
    json list = doc[key];
    if (!list.is_array()) throw std::runtime_error(std::string(key) + " must be a list of terminals");
    extractSettings(list, "CTID", key, checkTerminalSetting, settings);
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const char* member : {"CTID", "MAC_ADRESS", "IP_ADRESS"}) {
            if (!list[i].contains(member) || !list[i][member].is_string()) {
                throw std::runtime_error(std::string(key) + "[" + std::to_string(i) + "]." + member + " must be a string");
            }
        }
    }
    return list;
}

// Days from 1970-01-01 to a date and back, in the proleptic Gregorian calendar.
long long daysFromCivil(long long y, long long m, long long d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The inverse of daysFromCivil, printed as YYYY-MM-DD; e.g. 59 gives "1970-03-01".
std::string civilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", yoe + era * 400 + (m <= 2 ? 1 : 0), m, d);
    return buf;
}

// The local date that many days from today, as the card list gives expiry dates.
std::string dateInDays(long long days) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return civilFromDays(daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + days);
}

// A card whose setting "expires_in_days" names its expiry relative to today gets that date, so that
// a scenario's cards stay as valid or as expired as they were meant to be.
void applyRelativeExpiry(json& cards, const std::map<std::string, json>& settings) {
    if (!cards.is_object() || !cards.contains("rows") || !cards["rows"].is_array()) return;
    for (auto& card : cards["rows"]) {
        if (!card.is_object() || !card.contains("CARDHANDLE") || !card["CARDHANDLE"].is_string()) continue;
        const auto it = settings.find(card["CARDHANDLE"].get<std::string>());
        if (it == settings.end() || !it->second.contains("expires_in_days")) continue;
        card["CERTEXPIRATIONDATE"] = dateInDays(it->second["expires_in_days"].get<long long>());
    }
}

}  // namespace

// True for a key with no capital letters and at least one lowercase letter: "pin_status" is one,
// "CARDHANDLE" and "_1" are not. This is what tells settings apart from row fields.
bool isSettingName(const std::string& key) {
    bool lower = false;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') return false;
        lower = lower || (c >= 'a' && c <= 'z');
    }
    return lower;
}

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
        // A mode key that is present but not a string is caught by requireString.
        if (login.contains("mode")) s.loginMode = parseLoginMode(requireString(login, "mode", "login"));
        if (login.contains("status")) {
            if (!login["status"].is_number_integer()) throw std::runtime_error("login.status must be an integer");
            s.loginStatus = login["status"].get<int>();
            // Only three-digit codes from 100 to 999 are accepted.
            if (s.loginStatus < 100 || s.loginStatus > 999) throw std::runtime_error("login.status is out of range");
        }
    }

    // A null token counts as no token.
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
    // Every known endpoint gets a value; unknown names were rejected above.
    for (const auto name : allEndpoints()) {
        const std::string key(name);
        if (doc.contains("endpoints") && doc["endpoints"].contains(key)) {
            s.endpoints[key] = doc["endpoints"][key];
        } else {
            s.endpoints[key] = emptyValueOf(name);
        }
    }

    if (doc.contains("unapplied_fields")) {
        const auto& unapplied = doc["unapplied_fields"];
        if (!unapplied.is_object()) throw std::runtime_error("unapplied_fields must be an object");
        for (const auto& [name, fields] : unapplied.items()) {
            if (!familyOf(name)) {
                throw std::runtime_error("unapplied_fields." + name + " is not an endpoint of the Konnektor");
            }
            if (!isStringList(fields)) {
                throw std::runtime_error("unapplied_fields." + name + " must be a list of strings");
            }
            s.unappliedFields[name] = fields.get<std::vector<std::string>>();
        }
    }

    // Row settings come first, then the discoverable and addable terminal lists, then the two
    // sections. Because each merge is an update, a later source overrides an earlier one key by
    // key.
    for (const auto& [endpoint, idKey, check, settings] :
         {std::tuple{"cards", "CARDHANDLE", &checkCardSetting, &s.cardSettings},
          std::tuple{"cardterminals", "CTID", &checkTerminalSetting, &s.terminalSettings}}) {
        json& value = s.endpoints[endpoint];
        if (value.is_object() && value.contains("rows") && value["rows"].is_array()) {
            extractSettings(value["rows"], idKey, std::string("endpoints.") + endpoint + ".rows", check, *settings);
        }
    }
    s.discoverableTerminals = terminalList(doc, "discoverable_terminals", s.terminalSettings);
    s.addableTerminals = terminalList(doc, "addable_terminals", s.terminalSettings);
    mergeSettingsSection(doc, "card_settings", checkCardSetting, s.cardSettings);
    mergeSettingsSection(doc, "terminal_settings", checkTerminalSetting, s.terminalSettings);
    // operator[] makes sure a "cards" entry exists; applyRelativeExpiry leaves anything that is
    // not an object with rows untouched.
    applyRelativeExpiry(s.endpoints["cards"], s.cardSettings);

    // Only contract_id and refuse are allowed, and the object is kept as given.
    if (doc.contains("registration")) {
        const auto& registration = doc["registration"];
        if (!registration.is_object()) throw std::runtime_error("registration must be an object");
        for (const auto& [key, value] : registration.items()) {
            if (key == "contract_id" && !value.is_string()) {
                throw std::runtime_error("registration.contract_id must be a string");
            } else if (key == "refuse" && !value.is_boolean()) {
                throw std::runtime_error("registration.refuse must be true or false");
            } else if (key != "contract_id" && key != "refuse") {
                throw std::runtime_error("registration." + key + " is unknown");
            }
        }
        s.registration = registration;
    }

    // Actions are stored as they are; only their being an object is checked.
    if (doc.contains("actions")) {
        if (!doc["actions"].is_object()) throw std::runtime_error("actions must be an object");
        s.actions = doc["actions"];
    }

    // Each non-null fault is parsed only to check it; the stored value is the raw JSON, and null
    // entries pass unchecked. A parse error is rethrown with its key, e.g. "faults.x: …".
    if (doc.contains("faults")) {
        if (!doc["faults"].is_object()) throw std::runtime_error("faults must be an object");
        for (const auto& [key, definition] : doc["faults"].items()) {
            try {
                if (!definition.is_null()) parseFault(key, definition);
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error("faults." + key + ": " + e.what());
            }
        }
        s.faults = doc["faults"];
    }
    return s;
}

// Patches follow JSON merge-patch rules in order, so a null in a patch removes that member. The
// name grows to "a.json + b.json" for error messages. Only errors from parsing get this prefix;
// readJson's own errors already name their file.
Scenario loadScenario(const std::filesystem::path& file, const std::vector<std::filesystem::path>& patches) {
    json doc = readJson(file, "scenario");
    std::string name = file.string();
    for (const auto& patch : patches) {
        doc.merge_patch(readJson(patch, "scenario patch"));
        name += " + " + patch.string();
    }
    try {
        return parseScenario(doc);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("scenario " + name + ": " + e.what());
    }
}

}  // namespace qvx::sim
