// The five access operations on which every use of the web administration rests, and what they do
// when the network or the session fails them: every failure of the network ends as an unanswered
// request with its reason, and a session that ended is signed in again.
#include <functional>

#include "konnektor/endpoints.h"
#include "konnektor/session.h"
#include "net/transfer_failure.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"
#include "util/byte_string.h"
#include "util/json_text.h"
#include "util/step_trail.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

// The Konnektor gets JSON bodies without a Content-Type of ours, and without the headers the
// HTTP library would add on its own.
const std::vector<std::string>& suppressedBodyHeaders() {
    static const std::vector<std::string> headers = {"Content-Type", "Expect"};
    return headers;
}

// Uploads keep the library's multipart Content-Type, which carries the boundary, but not the
// "Expect: 100-continue" it adds to bodies above 1 MiB (every real trust list): the body follows
// the headers at once, as with every other request.
const std::vector<std::string>& suppressedUploadHeaders() {
    static const std::vector<std::string> headers = {"Expect"};
    return headers;
}

void reportRawBody(const std::string& body) { printAndLog(toByteStringLiteral(body)); }

// A body that is no UTF-8 text is no answer the program can read at all: an unexpected failure.
void requireUtf8(const std::string& body, const std::string& entity) {
    if (!isValidUtf8(body)) throw std::runtime_error("Die Antwort des Endpunkts '" + entity + "' ist kein gültiger UTF-8-Text");
}

// Actions that the Konnektor answers only once the technician has acted at the card terminal.
bool waitsForTheTechnician(const std::string& entity) {
    return entity == endpoint::registerKonnektor || entity == endpoint::pairCtFinishing || entity == endpoint::changePin ||
           entity == endpoint::unblockPin;
}

// Actions that change nothing a second time, or only ask: when their answer was lost they are sent
// once more, and the second outcome counts.
bool sentAgainWhenTheAnswerWasLost(const std::string& entity) {
    return entity == endpoint::discoverCts || entity == endpoint::setSystemtime || entity == endpoint::statusPin ||
           entity == endpoint::getInputCls || entity == endpoint::getInputWps;
}

// Actions that must never happen twice by themselves: after the session was renewed they are not
// repeated; what the Konnektor shows then decides (registration.cpp, settings.cpp).
bool neverRepeatedBlindly(const std::string& entity) {
    return entity == endpoint::registerKonnektor || entity == endpoint::deregister;
}

std::string baseName(const std::string& filename) {
    const auto slash = filename.find_last_of("/\\");
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

bool isRefusal(const HttpResponse& answer) { return answer.status != 200; }

// The web administration's login form instead of the answer: the page that carries the form's
// target, which no JSON answer does.
bool isLoginPage(const HttpResponse& answer) {
    if (!contains(answer.body, "j_security_check")) return false;
    try {
        (void)parseJson(answer.body);  // a JSON answer that merely mentions the name is an answer
        return false;
    } catch (const Json::parse_error&) {
        return true;
    }
}

}  // namespace

void KonnektorSession::beginStep() {
    renewal_.failedThisStep = 0;
    renewal_.refusalsAreGenuine = false;
    renewal_.renewedFor.clear();
}

void KonnektorSession::beginMenuEntry() {
    beginStep();
    renewal_.stopped = false;
}

bool KonnektorSession::sessionEnded(const HttpResponse& answer) const {
    if (isLoginPage(answer)) return true;
    return (answer.status == 401 || answer.status == 403) && !renewal_.refusalsAreGenuine;
}

bool KonnektorSession::renewSession() {
    if (renewal_.stopped || renewal_.failedThisStep >= kFailedRenewalsPerStep) return false;
    switch (signIn(SignInLines::FailuresOnly)) {
        case SignIn::Done: return true;
        // The Konnektor locks a user after a few refused sign-ins.
        case SignIn::CredentialsRefused: renewal_.stopped = true; return false;
        case SignIn::Unreachable:
        case SignIn::NotAllowed:
        case SignIn::NoToken: ++renewal_.failedThisStep; return false;
    }
    return false;
}

KonnektorSession::ProgressLabel::ProgressLabel(KonnektorSession& session, std::string label) : session_(session) {
    session_.progressLabel_ = std::move(label);
}

KonnektorSession::ProgressLabel::~ProgressLabel() { session_.progressLabel_.clear(); }

std::optional<HttpResponse> KonnektorSession::attempt(const std::function<HttpResponse()>& request) {
    // The HTTP session of a renewed sign-in is a new one: the label goes to whichever sends.
    session().setProgressLabel(progressLabel_);
    try {
        return request();
    } catch (const TransportError& e) {
        printAndLog(red(" [X] Der Konnektor antwortet nicht (F011)! Grund: " + transferFailureReason(e)));
        return std::nullopt;
    }
}

SessionExchange KonnektorSession::exchange(const std::string& target, const std::function<HttpResponse()>& request,
                                           bool repeatAfterRenewal) {
    std::optional<HttpResponse> answer = attempt(request);
    if (!answer || !sessionEnded(*answer) || renewal_.renewedFor.contains(target) || !renewSession())
        return {std::move(answer), false};
    renewal_.renewedFor.insert(target);
    static constexpr const char* kRenewed = " > Die Sitzung am Konnektor war beendet – Quorvex hat sich erneut angemeldet.";
    if (!repeatAfterRenewal) {
        printAndLog(yellow(kRenewed));
        return {std::nullopt, true};
    }
    std::optional<HttpResponse> again = attempt(request);
    if (again && !isRefusal(*again) && !isLoginPage(*again)) printAndLog(yellow(kRenewed));
    // Refused again by a session just signed in: a real refusal, as are the next ones of this step.
    else if (again && (again->status == 401 || again->status == 403)) renewal_.refusalsAreGenuine = true;
    return {std::move(again), false};
}

EndpointRead KonnektorSession::getData(const std::string& entity, const std::string& method, bool ignoreError) {
    Step step("getData(" + method + "/" + entity + ")");
    printAndLog(" > Sammle Informationen zu '" + entity + "'");
    const std::string target = url(method, entity);
    const auto answer = exchange(target, [&] { return session().get(target, headers_, accessLimits()); }).answer;
    if (!answer) return {ReadOutcome::Failed, false, true};
    if (answer->status != 200) {
        if (ignoreError) return {ReadOutcome::NoJson, Json::object(), false};
        reportRawBody(answer->body);
        printAndLog(red("   [X] Endpunkt '" + entity + "' konnte nicht ausgelesen werden (F012)!"));
        return {ReadOutcome::Failed, false, true};
    }
    requireUtf8(answer->body, entity);
    try {
        return {ReadOutcome::Answered, parseJson(answer->body), false};
    } catch (const Json::parse_error&) {
        if (!ignoreError) printAndLog(red(" [X] Endpunkt '" + entity + "' konnte nicht ausgelesen werden (F012)!"));
        return {ReadOutcome::NoJson, Json::object(), !ignoreError};
    }
}

EndpointRead KonnektorSession::retrieveData(const std::string& entity) { return getData(entity, endpoint::jsonRetrieve); }

bool KonnektorSession::storeData(const std::string& entity, const Json& data) {
    Step step("storeData(" + entity + ")");
    printAndLog(" > Konfiguriere Endpunkt '" + entity + "'");
    const std::string body = toCompactJson(data);
    const std::string target = url(endpoint::jsonStore, entity);
    const auto answer =
        exchange(target, [&] { return session().post(target, body, headers_, accessLimits(), suppressedBodyHeaders()); }).answer;
    if (answer && answer->status == 200 && !isLoginPage(*answer)) return true;
    // A store whose answer was lost is not repeated: it counts as refused.
    if (answer) reportRawBody(answer->body);
    printAndLog(red("   [X] Endpunkt '" + entity + "' konnte nicht konfiguriert werden (F013)!"));
    return false;
}

std::optional<HttpResponse> KonnektorSession::postAction(const std::string& entity, const Json& data, ActionOutcome& outcome) {
    const std::string body = toCompactJson(data);
    const bool sendAgain = sentAgainWhenTheAnswerWasLost(entity);
    for (int sent = 0;; ++sent) {
        printAndLog(" > Performe Änderung in Endpunkt '" + entity + "'");
        const ProgressLabel progress(*this, waitsForTheTechnician(entity) ? "Warte auf die Eingabe am Kartenterminal" : "");
        const std::string target = url(endpoint::perform, entity);
        SessionExchange ex = exchange(
            target, [&] { return session().post(target, body, headers_, accessLimits(), suppressedBodyHeaders()); },
            !neverRepeatedBlindly(entity));
        if (!ex.answer) {
            outcome = ActionOutcome::Unanswered;
            if (!ex.renewedWithoutRepeat && sendAgain && sent == 0) continue;
            return std::nullopt;
        }
        if (ex.answer->status != 200 || isLoginPage(*ex.answer)) {
            reportRawBody(ex.answer->body);
            printAndLog(red("[X] Änderung am Endpunkt '" + entity + "' konnte nicht performt werden (F014)!"));
            outcome = ActionOutcome::Refused;
            return std::nullopt;
        }
        outcome = ActionOutcome::Accepted;
        return std::move(ex.answer);
    }
}

bool KonnektorSession::performData(const std::string& entity, const Json& data) {
    return performAction(entity, data) == ActionOutcome::Accepted;
}

ActionOutcome KonnektorSession::performAction(const std::string& entity, const Json& data) {
    Step step("performData(" + entity + ")");
    ActionOutcome outcome = ActionOutcome::Unanswered;
    (void)postAction(entity, data, outcome);  // the answer's body is not read; `outcome` says how it ended
    return outcome;
}

ActionResult KonnektorSession::performForResult(const std::string& entity, const Json& data) {
    Step step("performData(" + entity + ")");
    ActionResult result{ActionOutcome::Unanswered, std::nullopt};
    const auto answer = postAction(entity, data, result.outcome);
    if (!answer) return result;
    requireUtf8(answer->body, entity);
    try {
        result.answer = parseJson(answer->body);
    } catch (const Json::parse_error&) {
        result.answer = Json::object();
    }
    return result;
}

std::optional<Json> KonnektorSession::performForAnswer(const std::string& entity, const Json& data) {
    return performForResult(entity, data).answer;
}

bool KonnektorSession::uploadFile(const std::string& entity, const std::string& filename,
                                  const std::vector<std::pair<std::string, std::string>>& optionalData) {
    Step step("uploadFile(" + entity + ", " + filename + ")");
    const MultipartFile file{"upload_file", baseName(filename), readWholeFile(utf8Path(filename))};
    const ProgressLabel progress(*this, "Übertrage " + file.fileName);
    const std::string target = url(endpoint::upload, entity);
    const auto answer =
        exchange(target, [&] {
            return session().postMultipart(target, optionalData, file, headers_, accessLimits(), suppressedUploadHeaders());
        }).answer;
    if (answer && answer->status == 200 && !isLoginPage(*answer)) return true;
    // An upload whose answer was lost is not repeated: it counts as refused.
    if (answer) reportRawBody(answer->body);
    printAndLog(red("[X] Datei " + filename + " konnte nicht hochgeladen werden (F015)!"));
    return false;
}

}  // namespace qvx
