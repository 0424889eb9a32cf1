#pragma once
#include <functional>
#include <map>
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

    // What an action does to the Konnektor besides answering, keyed by entity ("reboot", "deregister", ...).
    using ActionHook = std::function<void(KonnektorState&, const Exchange&)>;
    void setActionHook(const std::string& action, ActionHook hook);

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

    bool authorized(const Exchange& ex) const;

    KonnektorState& state_;
    const Scenario& scenario_;
    std::map<std::string, ActionHook> actionHooks_;
};

// Only a POST with an empty body to json-retrieve/infoservice hands out the token; anything else there is a read.
bool isTokenRequest(const Exchange& ex);

}  // namespace qvx::sim
