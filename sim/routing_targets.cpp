/*
 * Adds three fixed GET routes for the routing test's targets to a frontend, each answering a
 * constant JSON document or HTML page. routingKey gives every route a fault key of its own.
 */
#include "routing_targets.h"

#include "http_frontend.h"

namespace qvx::sim {

namespace {

// The fault key from the path, e.g. "/moved" gives "routing/moved" and "/" gives "routing/".
std::string routingKey(const Exchange& ex) { return "routing/" + ex.path.substr(1); }

}  // namespace

void addRoutingTargetRoutes(Frontend& frontend) {
    // The regex is escaped so that only the literal dot before "well-known" matches.
    frontend.add({"GET", std::regex("/\\.well-known/openid-configuration"), routingKey, [](const Exchange&) {
                      return Reply::json({{"issuer", "https://idp.simulated"},
                                          {"authorization_endpoint", "https://idp.simulated/auth"},
                                          {"token_endpoint", "https://idp.simulated/token"}});
                  }});
    frontend.add({"GET", std::regex("/"), routingKey,
                  [](const Exchange&) { return Reply::html("<html><body>E-Rezept-Fachdienst</body></html>"); }});
    frontend.add({"GET", std::regex("/moved"), routingKey,
                  [](const Exchange&) { return Reply::html("<html><body>umgezogen</body></html>"); }});
}

}  // namespace qvx::sim
