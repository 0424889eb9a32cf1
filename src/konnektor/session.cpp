// Login and session token of the web administration.
#include <openssl/crypto.h>

#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kLoginTimeLimit{20};

// "start.htm" as a pattern whose dot stands for any one character.
bool holdsStartPage(const std::string& body) {
    std::u32string text;
    forEachCodePoint(body, [&text](char32_t cp) { text += cp; });
    const std::u32string head = U"start", tail = U"htm";
    for (std::size_t pos = text.find(head); pos != std::u32string::npos; pos = text.find(head, pos + 1)) {
        const std::size_t tailAt = pos + head.size() + 1;
        if (tailAt + tail.size() <= text.size() && text.compare(tailAt, tail.size(), tail) == 0) return true;
    }
    return false;
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

Konnektor::Konnektor(std::string address, std::string user, std::string password, KonnektorOptions options)
    : ADR_(std::move(address)),
      PORT_(settings::adminPort()),
      URL_("https://" + ADR_ + ":" + PORT_),
      User_(std::move(user)),
      Pass_(std::move(password)),
      headers_{{"Content-Type", "application/json"}},
      options_(options) {}

Konnektor::~Konnektor() { OPENSSL_cleanse(Pass_.data(), Pass_.size()); }

bool Konnektor::connect() {
    printAndLog("Verbinden mit " + URL_ + " ...");
    if (!login()) return false;
    if (!generateXToken()) return false;
    return true;
}

bool Konnektor::login() {
    session_ = std::make_unique<HttpSession>(SessionOptions{
        .verifyPeer = false, .useProxy = false, .caFile = {}, .keepAlive = options_.keepAlive, .server = ServerKind::Konnektor});
    HttpResponse answer;
    try {
        answer = session_->postForm(URL_ + "/j_security_check", {{"j_username", User_}, {"j_password", Pass_}},
                                    TransferLimits{kLoginTimeLimit});
    } catch (const TransportError&) {
        answer.status = 0;
    }
    if (answer.status != 200) {
        printAndLog(red(" [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse."));
        return false;
    }
    if (holdsStartPage(answer.body)) {
        printAndLog(green("[√] Login erfolgreich!"));
        return true;
    }
    if (contains(answer.body, "Zugangsdaten nicht korrekt")) {
        printAndLog(red(" [X] Die Zugangsdaten sind nicht korrekt oder der Benutzer ist temporär gesperrt (F002)!"));
    } else {
        printAndLog(red(" [X] Der Konnektor lässt die Anmeldung nicht zu (F003)!"));
    }
    return false;
}

bool Konnektor::generateXToken() {
    HttpResponse answer;
    try {
        answer = session().post(url(endpoint::jsonRetrieve, endpoint::infoservice), "", headers_);
    } catch (const TransportError&) {
        printAndLog(red(" [X] Der X-Token zur Anmeldung am Konnektor konnte nicht generiert werden (F005)!"));
        return false;
    }
    // Without a token in the answer the session goes on with an empty one; the Konnektor will then
    // refuse the requests, and each refusal is reported where it happens.
    xToken_ = extractXToken(answer.headers).value_or("");
    headers_ = {{"X-TOKEN", xToken_}};
    loggedIn_ = true;
    return true;
}

std::optional<std::string> extractXToken(const HeaderList& headers) {
    static constexpr std::string_view marker = "X-TOKEN=";
    std::optional<std::string> token;
    for (const auto& header : headers) {
        const std::string& value = header.second;
        for (std::size_t pos = value.find(marker); pos != std::string::npos; pos = value.find(marker, pos + 1)) {
            std::size_t end = pos + marker.size();
            while (end < value.size() && isUpperHex(value[end])) ++end;
            if (end < value.size() && value[end] == ';') token = value.substr(pos + marker.size(), end - pos - marker.size());
        }
    }
    return token;
}

HttpSession& Konnektor::session() {
    if (!session_) throw std::logic_error("Konnektor: Anfrage ohne Anmeldung");
    return *session_;
}

std::string Konnektor::url(const std::string& family, const std::string& entity) const {
    return URL_ + "/administration/" + family + "/" + entity;
}

}  // namespace qvx
