/*
 * Installs administration action hooks that change the simulated device's state: registration at
 * the access service, deregistration, setting the clock and rebooting. Each hook changes the
 * endpoints and bookkeeping only inside state.transact. Refusals come back as a JSON answer with
 * status 500 carrying ERRORCODE and ERRORMESSAGE, and an unreadable register body gives a 400
 * error page.
 */
#include "registration_actions.h"

#include "action_support.h"
#include "admin_server.h"
#include "konnektor_state.h"
#include "scenario.h"

#include <regex>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

Reply registrationRefused(const std::string& code, const std::string& message) {
    return Reply::json({{"ERRORCODE", code}, {"ERRORMESSAGE", message}}, 500);
}

// The card must be among the "cards" rows and have TYPE SMC-B. Another card type with the same
// ICCSN fails.
bool hasSmcb(json& endpoints, const std::string& iccsn) {
    const json* card = findRow(rowsOf(endpoints, "cards"), "ICCSN", iccsn);
    return card && textOf(*card, "TYPE") == "SMC-B";
}

}  // namespace

void addRegistrationActions(AdminServer& admin, KonnektorState& state, const Scenario& scenario) {
    // Zeroes both counters when the hooks are added. The increments below still fall back to 0 if
    // a later state lacks them.
    state.transact([](json&, json& books) {
        books["registrations"] = 0;
        books["deregistrations"] = 0;
    });
    // The checks run in order: body, the scenario's refuse flag, contract, then card. The first
    // failure answers, so the refuse flag rejects even valid data.
    admin.setActionHook("register", [&scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        if (flagOf(scenario.registration, "refuse")) {
            return registrationRefused("REG-5001", "Der Zugangsdienst lehnt die Registrierung ab.");
        }
        const std::string contract = textOf(*body, "MGM_ZGDP_CONTRACTID");
        const std::string iccsn = textOf(*body, "MGM_ZGDP_SMCB");
        // transact hands back the Reply the lambda returns, refusal or success.
        return state.transact([&](json& endpoints, json& books) {
            json& service = endpoints["registrationservice"];
            if (!service.is_object()) service = json::object();
            // Without a contract of its own the scenario accepts the one the Konnektor knows, or any at all.
            const std::string expected = scenario.registration.contains("contract_id")
                                             ? textOf(scenario.registration, "contract_id")
                                             : textOf(service, "MGM_ZGDP_CONTRACTID");
            // An empty expectation accepts any contract. With contract_id "C1" in the scenario,
            // "C2" is refused with REG-4002 even when the endpoints hold "C2".
            if (!expected.empty() && contract != expected) {
                return registrationRefused("REG-4002", "Die Vertragsnummer ist dem Zugangsdienst nicht bekannt.");
            }
            if (!hasSmcb(endpoints, iccsn)) {
                return registrationRefused("REG-4003", "Die SMC-B " + iccsn + " ist nicht gesteckt.");
            }
            // These fields are written only after both checks pass, so a refusal leaves the state
            // untouched.
            service["MGM_ZGDP_CONTRACTID"] = contract;
            service["MGM_ZGDP_SMCB"] = iccsn;
            service["MGM_TI_ACCESS_GRANTED"] = "ENABLE";
            service["MGM_TI_ACCESS_GRANTED_DATETIME"] = utcNow("%Y-%m-%dT%H:%M:%S");
            service["MGM_TI_ACCESS_GRANTED_USED_SMCB"] = iccsn;
            service["MGM_ZGDP_REGISTRATION_STATE"] = "REGISTRIERT";
            books["registrations"] = books.value("registrations", 0) + 1;
            return Reply::json(json::object());
        });
    });

    // Takes no body and never refuses. It clears access and the registration state but keeps the
    // contract and SMC-B fields.
    admin.setActionHook("deregister", [](KonnektorState& state, const Exchange&) -> std::optional<Reply> {
        state.transact([](json& endpoints, json& books) {
            json& service = endpoints["registrationservice"];
            if (!service.is_object()) service = json::object();
            service["MGM_TI_ACCESS_GRANTED"] = "DISABLE";
            service["MGM_ZGDP_REGISTRATION_STATE"] = "NICHT_REGISTRIERT";
            books["deregistrations"] = books.value("deregistrations", 0) + 1;
        });
        return Reply::json(json::object());
    });
}

void addSystemActions(AdminServer& admin) {
    admin.setActionHook("set-systemtime", [](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        // Only the shape is checked: two-digit day and month, a four-digit year, then hh:mm:ss.
        // The value is stored as text.
        static const std::regex kTime(R"(\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2})");
        const auto body = actionBody(ex);
        // A missing body becomes an empty string, which fails the match and gives 400.
        const std::string time = body ? textOf(*body, "TIME_TO_SET") : std::string();
        if (!std::regex_match(time, kTime)) return errorPage(400);
        state.transact([&](json&, json& books) { books["system_time"] = time; });
        return Reply::json(json::object());
    });

    // A reboot only counts. Nothing else in the state changes here.
    admin.setActionHook("reboot", [](KonnektorState& state, const Exchange&) -> std::optional<Reply> {
        state.transact([](json&, json& books) { books["reboots"] = books.value("reboots", 0) + 1; });
        return Reply::json(json::object());
    });
}

}  // namespace qvx::sim
