/*
 * Serves the web administration's HTTP requests. addRoutes registers five routes on the Frontend,
 * each with a key function and a handler bound to this object. Login checks the form against the
 * Scenario, opens a session in the KonnektorState and sets the JSESSIONID cookie. The token
 * request logs that session in and hands out the X-TOKEN cookie. Later reads and modifications
 * pass refusal(), which needs both the session and the token. modify() sends json-store, perform
 * and upload requests on, where hooks registered beforehand may answer instead of the scenario's
 * defaults.
 */
#include "admin_server.h"

#include "encoding.h"
#include "endpoint_catalog.h"
#include "konnektor_state.h"
#include "pages.h"

#include <utility>
#include <vector>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kSessionCookie = "JSESSIONID";

Reply forbidden() { return Reply::html(forbiddenPage(), 403); }
Reply notFound() { return Reply::html(statusPage(404), 404); }
Reply badRequest() { return Reply::html(statusPage(400), 400); }

Reply withSession(Reply reply, const std::string& session) {
    // Secure and HttpOnly keep the session cookie from scripts. The X-TOKEN cookie set in
    // tokenRequest lacks HttpOnly, so a client script can read it and echo it as a header.
    reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; Path=/; Secure; HttpOnly");
    return reply;
}

// The two regex captures joined: "/administration/json-data/cards" gives "json-data/cards". at()
// throws if a route has fewer than two capture groups.
std::string familyKey(const Exchange& ex) { return ex.captures.at(0) + "/" + ex.captures.at(1); }

}  // namespace

bool isTokenRequest(const Exchange& ex) {
    return ex.method == "POST" && ex.path == "/administration/json-retrieve/infoservice" && ex.body.empty();
}

AdminServer::AdminServer(KonnektorState& state, const Scenario& scenario) : state_(state), scenario_(scenario) {}

void AdminServer::setActionHook(const std::string& action, ActionHook hook) { actionHooks_[action] = std::move(hook); }

void AdminServer::setUploadHook(const std::string& entity, ActionHook hook) { uploadHooks_[entity] = std::move(hook); }

void AdminServer::addRoutes(Frontend& frontend) {
    // Every login request gets the same key. On json-retrieve POSTs the key "token" tells the
    // handshake apart from reads of the same path.
    frontend.add({"POST", std::regex("/j_security_check"), [](const Exchange&) { return std::string("login"); },
                  [this](const Exchange& ex) { return login(ex); }});
    frontend.add({"GET", std::regex("/administration/login-ok"), nullptr, [this](const Exchange& ex) { return loginDone(ex); }});
    frontend.add({"GET", std::regex("/administration/(json-retrieve|json-data|json-arraydata)/(.+)"), familyKey,
                  [this](const Exchange& ex) { return read(ex, ex.captures.at(0), ex.captures.at(1)); }});
    frontend.add({"POST", std::regex("/administration/(json-retrieve)/(.+)"),
                  [](const Exchange& ex) { return isTokenRequest(ex) ? std::string("token") : familyKey(ex); },
                  [this](const Exchange& ex) { return retrievePost(ex); }});
    frontend.add({"POST", std::regex("/administration/(json-store|perform|upload)/(.+)"), familyKey,
                  [this](const Exchange& ex) { return modify(ex); }});
}

Reply AdminServer::login(const Exchange& ex) {
    // Every mode but Success and Redirect answers at once, without looking at the credentials.
    switch (scenario_.loginMode) {
        case LoginMode::WrongCredentials: return Reply::html(loginPage(true));
        case LoginMode::OtherPage: return Reply::html(unrelatedPage());
        case LoginMode::Status: return Reply::html(statusPage(scenario_.loginStatus), scenario_.loginStatus);
        case LoginMode::Success:
        case LoginMode::Redirect: break;
    }

    std::string user, password;
    const auto contentType = ex.header("Content-Type").value_or("");
    // Credentials come only from a url-encoded form, and a later duplicate field wins. rfind at
    // position 0 is a prefix test, so a trailing charset parameter is allowed. Any other content
    // type leaves both empty, which fails unless the scenario's user and password are empty too.
    if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
        for (const auto& [name, value] : parseForm(ex.body)) {
            if (name == "j_username") user = value;
            if (name == "j_password") password = value;
        }
    }
    if (user != scenario_.user || password != scenario_.password) return Reply::html(loginPage(true));

    const std::string session = state_.openSession();
    // Redirect mode answers 302 to login-ok, which loginDone serves. Success sends the start page
    // at once; both carry the session cookie.
    if (scenario_.loginMode == LoginMode::Redirect) {
        Reply reply = Reply::html(statusPage(302), 302);
        reply.headers.emplace_back("Location", "/administration/login-ok");
        return withSession(std::move(reply), session);
    }
    return withSession(Reply::html(startRedirectPage()), session);
}

Reply AdminServer::loginDone(const Exchange& ex) {
    const auto session = ex.cookie(kSessionCookie);
    // An unknown or missing session gets the login form without its error flag.
    if (!session || !state_.hasSession(*session)) return Reply::html(loginPage(false));
    return Reply::html(startRedirectPage());
}

std::optional<Reply> AdminServer::refusal(const Exchange& ex) const {
    // With token checks off every request passes, and no session request is counted.
    if (!scenario_.checkToken) return std::nullopt;
    const auto session = ex.cookie(kSessionCookie);
    const auto token = ex.header("X-TOKEN");
    // All four must hold: a session cookie, an X-TOKEN header, a logged-in session, and a header
    // equal to the state's current token.
    const bool authorized = session && token && state_.isLoggedIn(*session) && *token == state_.token();
    // Counted once it is clear whether the request still had its session.
    state_.countSessionRequest();
    if (authorized) return std::nullopt;
    // Only a session the state says ended with the login page gets that page. Any other refusal,
    // including one with no cookie, is 403.
    if (session && state_.endedAnswerFor(*session) == KonnektorState::EndedAnswer::LoginPage)
        return Reply::html(loginPage(false));
    return forbidden();
}

Reply AdminServer::read(const Exchange& ex, const std::string& family, const std::string& entity) {
    if (auto refused = refusal(ex)) return std::move(*refused);
    // The entity must belong to the family in the URL. Asking json-data for a json-retrieve entity
    // gives 404, just like an unknown entity.
    if (familyOf(entity) != family) return notFound();
    const auto value = state_.read(entity);
    if (!value) return notFound();
    return Reply::json(*value);
}

Reply AdminServer::retrievePost(const Exchange& ex) {
    if (isTokenRequest(ex)) return tokenRequest(ex);
    return read(ex, ex.captures.at(0), ex.captures.at(1));
}

Reply AdminServer::tokenRequest(const Exchange& ex) {
    const auto contentType = ex.header("Content-Type").value_or("");
    // The body is empty, yet the Content-Type must still start with application/json, or the
    // answer is 415.
    if (contentType.rfind("application/json", 0) != 0) return Reply::html(statusPage(415), 415);
    const auto session = ex.cookie(kSessionCookie);
    const bool loggedIn = session && state_.logIn(*session);
    // With token checks off the token is handed out even without a logged-in session.
    if (!loggedIn && scenario_.checkToken) return forbidden();

    // The answer is the infoservice entity, or {} when the state has none, plus the current token
    // as a cookie.
    Reply reply = Reply::json(state_.read("infoservice").value_or(json::object()));
    reply.headers.emplace_back("Set-Cookie", "X-TOKEN=" + state_.token() + "; Path=/; Secure");
    return reply;
}

Reply AdminServer::modify(const Exchange& ex) {
    // Every modifying family passes refusal() first, so hooks never see an unauthorized request.
    if (auto refused = refusal(ex)) return std::move(*refused);
    const std::string& family = ex.captures.at(0);
    const std::string& entity = ex.captures.at(1);
    if (family == "json-store") return store(ex, entity);
    if (family == "perform") return perform(ex, entity);
    // The route regex allows only three families, so what is left here is upload.
    return upload(ex);
}

Reply AdminServer::store(const Exchange& ex, const std::string& entity) {
    if (!familyOf(entity)) return notFound();
    json value = json::parse(ex.body, nullptr, false);
    // Arrays, scalars and malformed JSON are all answered with 400 and change nothing.
    if (value.is_discarded() || !value.is_object()) return badRequest();
    // The scenario's members that this Konnektor never applies, and those a fault keeps this once.
    std::vector<std::string> unapplied = ex.unappliedFields;
    // The scenario's list for this entity is appended after the request's own list, without
    // removing duplicates.
    if (const auto it = scenario_.unappliedFields.find(entity); it != scenario_.unappliedFields.end()) {
        unapplied.insert(unapplied.end(), it->second.begin(), it->second.end());
    }
    state_.store(entity, std::move(value), unapplied);
    return Reply::json(json::object());
}

Reply AdminServer::perform(const Exchange& ex, const std::string& action) {
    if (const auto hook = actionHooks_.find(action); hook != actionHooks_.end()) {
        // A hook that answers nullopt falls through to the scenario's canned answer for the
        // action, then to {}.
        if (auto reply = hook->second(state_, ex)) return std::move(*reply);
    }
    if (scenario_.actions.contains(action)) return Reply::json(scenario_.actions[action]);
    return Reply::json(json::object());
}

Reply AdminServer::upload(const Exchange& ex) {
    // An upload without multipart parts is refused with 400 before any hook runs.
    if (!ex.parts) return badRequest();
    if (const auto hook = uploadHooks_.find(ex.captures.at(1)); hook != uploadHooks_.end()) {
        if (auto reply = hook->second(state_, ex)) return std::move(*reply);
    }
    return Reply::json(json::object());
}

}  // namespace qvx::sim
