// Login and session token of the web administration.
#include <openssl/crypto.h>

#include "konnektor/endpoints.h"
#include "konnektor/session.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kLoginTimeLimit{20};

// "start.htm" as a pattern whose dot stands for any one character.
bool holdsStartPage(const std::string& body) {
    // Decoding to code points lets the wildcard after "start" be one whole character, not one byte
    // of a multi-byte one.
    std::u32string text;
    forEachCodePoint(body, [&text](char32_t cp) { text += cp; });
    const std::u32string head = U"start", tail = U"htm";
    for (std::size_t pos = text.find(head); pos != std::u32string::npos; pos = text.find(head, pos + 1)) {
        // Skips exactly one character after "start": for "start.htm" this lands on "h", so
        // "startXhtm" matches as well.
        const std::size_t tailAt = pos + head.size() + 1;
        if (tailAt + tail.size() <= text.size() && text.compare(tailAt, tail.size(), tail) == 0) return true;
    }
    return false;
}

// What the program sends with its requests until the token is taken: the token request asks for
// JSON, in the first sign-in as in a renewed one.
HeaderList tokenRequestHeaders() { return {{"Content-Type", "application/json"}}; }

// Only uppercase hex counts, so a lowercase token breaks the run before ";" and is not taken.
bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Members initialise in declaration order, and ADR_ and PORT_ come before URL_, so both are set
// when URL_ is built.
KonnektorSession::KonnektorSession(std::string address, std::string user, std::string password, KonnektorOptions options)
    : ADR_(std::move(address)),
      PORT_(settings::adminPort()),
      URL_("https://" + ADR_ + ":" + PORT_),
      User_(std::move(user)),
      Pass_(std::move(password)),
      headers_(tokenRequestHeaders()),
      options_(options) {}

// OPENSSL_cleanse overwrites the password bytes in a way the compiler may not drop as a dead
// store.
KonnektorSession::~KonnektorSession() { OPENSSL_cleanse(Pass_.data(), Pass_.size()); }

bool KonnektorSession::connect() {
    printAndLog("Verbinden mit " + URL_ + " ...");
    return signIn(SignInLines::All) == SignIn::Done;
}

bool KonnektorSession::login() { return formLogin(SignInLines::All) == SignIn::Done; }

bool KonnektorSession::generateXToken() { return takeToken() == SignIn::Done; }

KonnektorSession::SignIn KonnektorSession::signIn(SignInLines lines) {
    // The token is requested only after the form login succeeded; any other result is returned as
    // it is.
    const SignIn login = formLogin(lines);
    return login == SignIn::Done ? takeToken() : login;
}

KonnektorSession::SignIn KonnektorSession::formLogin(SignInLines lines) {
    // Every form login replaces any earlier HttpSession object, so a renewed sign-in starts on a
    // new one.
    session_ = std::make_unique<HttpSession>(SessionOptions{
        .verifyPeer = false, .useProxy = false, .caFile = {}, .keepAlive = options_.keepAlive, .server = ServerKind::Konnektor});
    HttpResponse answer;
    try {
        answer = session_->postForm(URL_ + "/j_security_check", {{"j_username", User_}, {"j_password", Pass_}},
                                    TransferLimits{kLoginTimeLimit});
    } catch (const TransportError&) {
        // A transport error becomes status 0, so it takes the same unreachable path as any non-200
        // answer.
        answer.status = 0;
    }
    if (answer.status != 200) {
        printAndLog(red(" [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse."));
        return SignIn::Unreachable;
    }
    // Success is read from the body, not the status; a 200 without the start page is told apart by
    // its text.
    if (holdsStartPage(answer.body)) {
        if (lines == SignInLines::All) printAndLog(green("[√] Login erfolgreich!"));
        return SignIn::Done;
    }
    if (contains(answer.body, "Zugangsdaten nicht korrekt")) {
        printAndLog(red(" [X] Die Zugangsdaten sind nicht korrekt oder der Benutzer ist temporär gesperrt (F002)!"));
        return SignIn::CredentialsRefused;
    }
    printAndLog(red(" [X] Der Konnektor lässt die Anmeldung nicht zu (F003)!"));
    return SignIn::NotAllowed;
}

KonnektorSession::SignIn KonnektorSession::takeToken() {
    HttpResponse answer;
    try {
        // Sent with tokenRequestHeaders rather than headers_, so a renewed sign-in does not send
        // the old X-TOKEN.
        answer = session().post(url(endpoint::jsonRetrieve, endpoint::infoservice), "", tokenRequestHeaders());
    } catch (const TransportError&) {
        printAndLog(red(" [X] Der X-Token zur Anmeldung am Konnektor konnte nicht generiert werden (F005)!"));
        return SignIn::NoToken;
    }
    // Without a token in the answer the session goes on with an empty one; the Konnektor will then
    // refuse the requests, and each refusal is reported where it happens.
    xToken_ = extractXToken(answer.headers).value_or("");
    // From here every request carries the token header in place of the content-type header.
    headers_ = {{"X-TOKEN", xToken_}};
    loggedIn_ = true;
    return SignIn::Done;
}

std::optional<std::string> extractXToken(const HeaderList& headers) {
    static constexpr std::string_view marker = "X-TOKEN=";
    std::optional<std::string> token;
    for (const auto& header : headers) {
        const std::string& value = header.second;
        // Every occurrence in every header value is scanned; a later match overwrites token, so
        // the last one wins.
        for (std::size_t pos = value.find(marker); pos != std::string::npos; pos = value.find(marker, pos + 1)) {
            std::size_t end = pos + marker.size();
            while (end < value.size() && isUpperHex(value[end])) ++end;
            // A run not ended by ";" is ignored: "X-TOKEN=AB12;" gives "AB12", "X-TOKEN=ab;" gives
            // nothing, "X-TOKEN=;" gives an empty token.
            if (end < value.size() && value[end] == ';') token = value.substr(pos + marker.size(), end - pos - marker.size());
        }
    }
    return token;
}

HttpSession& KonnektorSession::session() {
    // Only formLogin creates session_, so a request before any login throws here instead of
    // dereferencing null.
    if (!session_) throw std::logic_error("Konnektor: Anfrage ohne Anmeldung");
    return *session_;
}

std::string KonnektorSession::url(const std::string& family, const std::string& entity) const {
    return URL_ + "/administration/" + family + "/" + entity;
}

}  // namespace qvx
