#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "http_frontend.h"
#include "scenario.h"

namespace qvx::sim {

class KonnektorState;

// The Konnektor's web administration: form login, the token handshake and the JSON endpoint families under
// /administration.
class AdminServer {
public:
    AdminServer(KonnektorState& state, const Scenario& scenario);

    void addRoutes(Frontend& frontend);

    // What a perform action or an upload does to the Konnektor, keyed by entity ("reboot", "pair-ct", "tsl",
    // "clientsysteme/cert", ...). Runs only for a logged-in request. No reply: the action answers as it would
    // without a hook (the scenario's "actions" entry, or {}).
    using ActionHook = std::function<std::optional<Reply>(KonnektorState&, const Exchange&)>;
    void setActionHook(const std::string& action, ActionHook hook);
    void setUploadHook(const std::string& entity, ActionHook hook);

private:
    Reply login(const Exchange& ex);
    Reply loginDone(const Exchange& ex);
    Reply read(const Exchange& ex, const std::string& family, const std::string& entity);
    Reply retrievePost(const Exchange& ex);
    Reply tokenRequest(const Exchange& ex);
    Reply modify(const Exchange& ex);
    Reply store(const Exchange& ex, const std::string& entity);
    Reply perform(const Exchange& ex, const std::string& action);
    Reply upload(const Exchange& ex);

    // Nothing for a request of a logged-in session with its token; else its refusal: 403, or the login form for a
    // session that ended so.
    std::optional<Reply> refusal(const Exchange& ex) const;

    KonnektorState& state_;
    const Scenario& scenario_;
    std::map<std::string, ActionHook> actionHooks_;
    std::map<std::string, ActionHook> uploadHooks_;
};

// Only a POST with an empty body to json-retrieve/infoservice hands out the token; anything else there is a read.
bool isTokenRequest(const Exchange& ex);

}  // namespace qvx::sim
