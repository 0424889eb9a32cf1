/*
 * Installs the hooks for the SMC-B administration actions and seeds the PIN bookkeeping they
 * share. addSmcbActions first fills books["pin_status"] from the "cards" rows, using a card's
 * "pin_status" setting or "VERIFIED" for SMC-B and HBA cards. It then registers get-input-cls and
 * get-input-wps through addInputList, status-pin inline, and change-pin and unblock-pin through
 * addPinChange. Each hook answers 400 when the action body cannot be read, and refuses when the
 * card's "refuse" setting lists the action or the CARDHANDLE is not among the inserted cards.
 */
#include "smcb_actions.h"

#include "action_support.h"
#include "admin_server.h"
#include "konnektor_state.h"
#include "scenario.h"

#include <algorithm>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

// Cards with a PIN worth asking about when the scenario does not say otherwise.
bool hasPin(const json& card) {
    // Cards of any other TYPE get no pin_status entry unless their settings give one, so
    // status-pin answers success false for them.
    const std::string type = textOf(card, "TYPE");
    return type == "SMC-B" || type == "HBA";
}

// Null when the scenario has no settings for this CARDHANDLE; callers treat that as no overrides.
const json* settingsOf(const Scenario& scenario, const std::string& handle) {
    const auto it = scenario.cardSettings.find(handle);
    return it == scenario.cardSettings.end() ? nullptr : &it->second;
}

// True only when the card's settings hold a "refuse" member listing this action name; e.g.
// {"refuse": ["change-pin"]} refuses change-pin but still allows unblock-pin.
bool refuses(const Scenario& scenario, const std::string& handle, const std::string& action) {
    const json* settings = settingsOf(scenario, handle);
    if (!settings || !settings->contains("refuse")) return false;
    const auto& refused = (*settings)["refuse"];
    return std::find(refused.begin(), refused.end(), action) != refused.end();
}

// A handle counts as inserted only while a row of the current "cards" endpoint carries it, so a
// card removed at run time is refused even when the scenario has settings for it.
bool isInsertedCard(json& endpoints, const std::string& handle) {
    return findRow(rowsOf(endpoints, "cards"), "CARDHANDLE", handle) != nullptr;
}

// The IDs that an assignment list of the information model ("CS2M", "A2M") links to the Mandant. Which side holds
// the Mandant is not fixed across lists, so either side counts.
json linkedTo(const json& infomodell, const char* list, const std::string& mandant) {
    json ids = json::array();
    // A missing or non-array list yields an empty array rather than an error.
    if (!infomodell.contains(list) || !infomodell[list].is_array()) return ids;
    for (const auto& link : infomodell[list]) {
        if (!link.is_object()) continue;
        std::string other;
        if (textOf(link, "ID_L") == mandant) other = textOf(link, "ID_R");
        // When both sides name the Mandant, this second test wins and the link yields the Mandant
        // itself.
        if (textOf(link, "ID_R") == mandant) other = textOf(link, "ID_L");
        // Duplicates are dropped and first-seen order is kept: links {M1,CS1}, {CS2,M1}, {M1,CS1}
        // give ["CS1","CS2"].
        if (!other.empty() && std::find(ids.begin(), ids.end(), other) == ids.end()) ids.push_back(other);
    }
    return ids;
}

bool isMandant(const json& infomodell, const std::string& mandant) {
    // An empty Mandant never matches, even when some entry has an empty ID.
    if (mandant.empty() || !infomodell.contains("MANDANTEN") || !infomodell["MANDANTEN"].is_array()) return false;
    for (const auto& m : infomodell["MANDANTEN"]) {
        if (m.is_object() && textOf(m, "ID") == mandant) return true;
    }
    return false;
}

// get-input-cls / get-input-wps: the scenario's list for the card, or what the current information model assigns
// to the Mandant.
void addInputList(AdminServer& admin, const Scenario& scenario, const std::string& action, const char* setting,
                  const char* answerKey, const char* assignments) {
    // The lambda copies the string arguments but holds the scenario by reference, so the Scenario
    // must outlive every use of the hook.
    admin.setActionHook(action, [=, &scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string handle = textOf(*body, "CARDHANDLE");
        const std::string mandant = textOf(*body, "MANDANT");
        const json refused = {{"OK", false}};
        // The refusal is checked before the transaction, so a refused card is answered without
        // touching the state.
        if (refuses(scenario, handle, action)) return Reply::json(refused);
        return state.transact([&](json& endpoints, json&) {
            if (!isInsertedCard(endpoints, handle)) return Reply::json(refused);
            // A list in the card's settings wins over the information model and is returned even
            // when the Mandant is unknown.
            if (const json* settings = settingsOf(scenario, handle); settings && settings->contains(setting)) {
                return Reply::json({{"OK", true}, {answerKey, (*settings)[setting]}});
            }
            const json& infomodell = endpoints["infomodell"];
            // An unknown Mandant is refused rather than answered with an empty list.
            if (!isMandant(infomodell, mandant)) return Reply::json(refused);
            return Reply::json({{"OK", true}, {answerKey, linkedTo(infomodell, assignments, mandant)}});
        });
    });
}

// change-pin / unblock-pin: both leave the PIN verifiable. `counter` is the bookkeeping member that counts them.
void addPinChange(AdminServer& admin, const Scenario& scenario, const std::string& action, const char* counter) {
    admin.setActionHook(action, [=, &scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string handle = textOf(*body, "CARDHANDLE");
        // The && short-circuits, so a refused action leaves PIN state and counter untouched; on an
        // inserted card both actions set VERIFIABLE whatever the state was.
        const bool ok = !refuses(scenario, handle, action) && state.transact([&](json& endpoints, json& books) {
            if (!isInsertedCard(endpoints, handle)) return false;
            books["pin_status"][handle] = "VERIFIABLE";
            json& count = books[counter][handle];
            // A missing or non-integer counter restarts at 1; two accepted change-pin calls leave
            // pin_changes[handle] at 2.
            count = count.is_number_integer() ? count.get<long long>() + 1 : 1;
            return true;
        });
        return Reply::json({{"OK", ok}});
    });
}

}  // namespace

void addSmcbActions(AdminServer& admin, KonnektorState& state, const Scenario& scenario) {
    // Resets all three bookkeeping members, dropping any PIN states and counts present before.
    state.transact([&](json& endpoints, json& books) {
        books["pin_changes"] = json::object();
        books["pin_unblocks"] = json::object();
        json& pins = books["pin_status"] = json::object();
        for (const auto& card : rowsOf(endpoints, "cards")) {
            const std::string handle = textOf(card, "CARDHANDLE");
            // Rows without a CARDHANDLE are skipped, since the hooks look PIN states up by handle.
            if (handle.empty()) continue;
            const json* settings = settingsOf(scenario, handle);
            // A pin_status setting is taken as given, even for cards whose TYPE has no PIN.
            if (settings && settings->contains("pin_status")) {
                pins[handle] = (*settings)["pin_status"];
            } else if (hasPin(card)) {
                pins[handle] = "VERIFIED";
            }
        }
    });

    addInputList(admin, scenario, "get-input-cls", "input_cls", "INPUT_CLS", "CS2M");
    addInputList(admin, scenario, "get-input-wps", "input_wps", "INPUT_WPS", "A2M");

    admin.setActionHook("status-pin", [&scenario](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        if (!body) return errorPage(400);
        const std::string handle = textOf(*body, "CARDHANDLE");
        if (refuses(scenario, handle, "status-pin")) return Reply::json({{"success", false}});
        return state.transact([&](json& endpoints, json& books) {
            const json& pins = books["pin_status"];
            // pin_status is seeded only at start-up, so a card inserted later has no entry until
            // change-pin or unblock-pin writes one.
            if (!isInsertedCard(endpoints, handle) || !pins.contains(handle)) return Reply::json({{"success", false}});
            return Reply::json({{"success", true}, {"PINSTATUS", pins[handle]}});
        });
    });

    addPinChange(admin, scenario, "change-pin", "pin_changes");
    addPinChange(admin, scenario, "unblock-pin", "pin_unblocks");
}

}  // namespace qvx::sim
