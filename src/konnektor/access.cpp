// The five access operations on which every use of the web administration rests.
#include "konnektor/endpoints.h"
#include "konnektor/session.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"
#include "util/byte_string.h"
#include "util/json_text.h"
#include "util/step_trail.h"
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

void reportNoAnswer() { printAndLog(red(" [X] Der Konnektor antwortet nicht (F011)!")); }

// The answer, or nothing after a time-out of the transport (reported as F011). Other transport
// failures are unexpected and travel on.
template <typename Request>
std::optional<HttpResponse> answerOf(Request request) {
    try {
        return request();
    } catch (const TransportError& e) {
        if (!e.timedOut()) throw;
        reportNoAnswer();
        return std::nullopt;
    }
}

// Shows a waiting line for the requests of one operation, and none afterwards.
class ProgressLabel {
public:
    ProgressLabel(HttpSession& session, std::string label) : session_(session) { session_.setProgressLabel(std::move(label)); }
    ~ProgressLabel() { session_.setProgressLabel({}); }
    ProgressLabel(const ProgressLabel&) = delete;
    ProgressLabel& operator=(const ProgressLabel&) = delete;

private:
    HttpSession& session_;
};

// Actions that the Konnektor answers only once the technician has acted at the card terminal.
bool waitsForTheTechnician(const std::string& entity) {
    return entity == endpoint::registerKonnektor || entity == endpoint::pairCtFinishing || entity == endpoint::changePin ||
           entity == endpoint::unblockPin;
}

std::string baseName(const std::string& filename) {
    const auto slash = filename.find_last_of("/\\");
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

}  // namespace

EndpointRead KonnektorSession::getData(const std::string& entity, const std::string& method, bool ignoreError) {
    Step step("getData(" + method + "/" + entity + ")");
    printAndLog(" > Sammle Informationen zu '" + entity + "'");
    const auto answer = answerOf([&] { return session().get(url(method, entity), headers_, accessLimits()); });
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
    const auto answer = answerOf([&] {
        return session().post(url(endpoint::jsonStore, entity), toCompactJson(data), headers_, accessLimits(),
                              suppressedBodyHeaders());
    });
    if (!answer) return false;
    if (answer->status == 200) return true;
    reportRawBody(answer->body);
    printAndLog(red("   [X] Endpunkt '" + entity + "' konnte nicht konfiguriert werden (F013)!"));
    return false;
}

std::optional<HttpResponse> KonnektorSession::postAction(const std::string& entity, const Json& data, ActionOutcome& outcome) {
    printAndLog(" > Performe Änderung in Endpunkt '" + entity + "'");
    const ProgressLabel progress(session(), waitsForTheTechnician(entity) ? "Warte auf die Eingabe am Kartenterminal" : "");
    auto answer = answerOf([&] {
        return session().post(url(endpoint::perform, entity), toCompactJson(data), headers_, accessLimits(),
                              suppressedBodyHeaders());
    });
    if (!answer) {
        outcome = ActionOutcome::Unanswered;
        return std::nullopt;
    }
    if (answer->status != 200) {
        reportRawBody(answer->body);
        printAndLog(red("[X] Änderung am Endpunkt '" + entity + "' konnte nicht performt werden (F014)!"));
        outcome = ActionOutcome::Refused;
        return std::nullopt;
    }
    outcome = ActionOutcome::Accepted;
    return answer;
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

std::optional<Json> KonnektorSession::performForAnswer(const std::string& entity, const Json& data) {
    Step step("performData(" + entity + ")");
    ActionOutcome outcome = ActionOutcome::Unanswered;
    const auto answer = postAction(entity, data, outcome);
    if (!answer) return std::nullopt;
    requireUtf8(answer->body, entity);
    try {
        return parseJson(answer->body);
    } catch (const Json::parse_error&) {
        return Json::object();
    }
}

bool KonnektorSession::uploadFile(const std::string& entity, const std::string& filename,
                                  const std::vector<std::pair<std::string, std::string>>& optionalData) {
    Step step("uploadFile(" + entity + ", " + filename + ")");
    const MultipartFile file{"upload_file", baseName(filename), readWholeFile(utf8Path(filename))};
    const ProgressLabel progress(session(), "Übertrage " + file.fileName);
    const auto answer = answerOf([&] {
        return session().postMultipart(url(endpoint::upload, entity), optionalData, file, headers_, accessLimits(),
                                       suppressedUploadHeaders());
    });
    if (!answer) return false;
    if (answer->status == 200) return true;
    reportRawBody(answer->body);
    printAndLog(red("[X] Datei " + filename + " konnte nicht hochgeladen werden (F015)!"));
    return false;
}

}  // namespace qvx
