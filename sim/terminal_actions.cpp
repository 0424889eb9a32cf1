#include "terminal_actions.h"

#include "action_support.h"
#include "admin_server.h"
#include "encoding.h"
#include "konnektor_state.h"
#include "scenario.h"

#include <set>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

const std::set<std::string> kCorrelations{"KNOWN", "ASSIGNED", "PAIRED", "ACTIV"};

// Brings a terminal into the rows unless one with its MAC address is there already.
void join(json& endpoints, json terminal) {
    json& rows = rowsOf(endpoints, "cardterminals");
    if (findRow(rows, "MAC_ADRESS", textOf(terminal, "MAC_ADRESS"))) return;
    rows.push_back(std::move(terminal));
}

// Pairing bookkeeping per terminal: the last ACTION-ID handed out, how many finishing attempts were made and how many
// of them succeeded.
json& pairingOf(json& books, const std::string& ctId) {
    json& pairing = books["pairing"];
    if (!pairing.is_object()) pairing = json::object();
    if (!pairing.contains(ctId)) pairing[ctId] = {{"action_id", nullptr}, {"finishing_attempts", 0}, {"successes", 0}};
    return pairing[ctId];
}

// A terminal's own setting from the scenario, `fallback` when it has none.
template <typename T>
T terminalSetting(const Scenario& scenario, const std::string& ctId, const char* key, T fallback) {
    const auto it = scenario.terminalSettings.find(ctId);
    return it != scenario.terminalSettings.end() ? it->second.value(key, fallback) : fallback;
}

// The correlation a terminal takes when `requested` is asked for: one that stays inactive ends up PAIRED instead of
// ACTIV, while the action still succeeds.
std::string correlationTaken(const Scenario& scenario, const std::string& ctId, const std::string& requested) {
    if (requested == "ACTIV" && terminalSetting(scenario, ctId, "stays_inactive", false)) return "PAIRED";
    return requested;
}

}  // namespace

void addTerminalActions(AdminServer& admin, const Scenario& scenario) {
    admin.setActionHook("discover-cts", [&scenario](KonnektorState& state, const Exchange&) -> std::optional<Reply> {
        state.transact([&](json& endpoints, json&) {
            for (const auto& terminal : scenario.discoverableTerminals) join(endpoints, terminal);
        });
        return Reply::json(json::object());
    });

    admin.setActionHook("add-ct", [&scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string ip = textOf(*body, "IP_ADRESS");
        for (const auto& terminal : scenario.addableTerminals) {
            if (ip.empty() || textOf(terminal, "IP_ADRESS") != ip) continue;
            json added = terminal;
            added["CORRELATION"] = "KNOWN";  // a terminal added by hand is only known until it is paired
            state.transact([&](json& endpoints, json&) { join(endpoints, std::move(added)); });
            return Reply::json(json::object());
        }
        return errorPage(400);  // nothing answers at that address
    });

    admin.setActionHook("correlate-ct", [&scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string correlation = textOf(*body, "CORRELATION");
        if (!kCorrelations.count(correlation)) return errorPage(400);
        const std::string ctId = textOf(*body, "CTID");
        const bool found = state.transact([&](json& endpoints, json&) {
            json* row = findRow(rowsOf(endpoints, "cardterminals"), "CTID", ctId);
            if (row) (*row)["CORRELATION"] = correlationTaken(scenario, ctId, correlation);
            return row != nullptr;
        });
        return found ? Reply::json(json::object()) : errorPage(400);
    });

    admin.setActionHook("pair-ct", [](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string ctId = textOf(*body, "CtId");
        const std::string actionId = randomHex(16, false);
        const bool found = state.transact([&](json& endpoints, json& books) {
            if (!findRow(rowsOf(endpoints, "cardterminals"), "CTID", ctId)) return false;
            pairingOf(books, ctId)["action_id"] = actionId;
            return true;
        });
        return found ? Reply::json({{"ACTION-ID", actionId}}) : errorPage(400);
    });

    admin.setActionHook("pair-ct-finishing", [&scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string ctId = textOf(*body, "CtId");
        const long long failures = terminalSetting(scenario, ctId, "pairing_failures", 0LL);
        const bool activate = flagOf(*body, "Activate");
        const bool fingerprintOk = flagOf(*body, "FingerprintOK");
        const int status = state.transact([&](json& endpoints, json& books) {
            json* row = findRow(rowsOf(endpoints, "cardterminals"), "CTID", ctId);
            if (!row) return 400;
            json& pairing = pairingOf(books, ctId);
            const long long attempt = pairing["finishing_attempts"].get<long long>() + 1;
            pairing["finishing_attempts"] = attempt;
            // The terminal did not answer in time: a failure that a new attempt may overcome.
            if (attempt <= failures) return 500;
            const json& expected = pairing["action_id"];
            if (!expected.is_string() || expected != textOf(*body, "ACTION-ID") || !fingerprintOk) return 400;
            pairing["action_id"] = nullptr;
            pairing["successes"] = pairing.value("successes", 0LL) + 1;
            (*row)["CORRELATION"] = correlationTaken(scenario, ctId, activate ? "ACTIV" : "PAIRED");
            return 200;
        });
        return status == 200 ? Reply::json(json::object()) : errorPage(status);
    });
}

}  // namespace qvx::sim
