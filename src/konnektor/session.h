#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "konnektor/endpoints.h"
#include "net/http_session.h"
#include "util/json.h"

namespace qvx {

struct KonnektorOptions {
    // Limit for each access request (connecting and each wait for data). The Konnektor gets none
    // in normal operation; tests use it to reach the time-out path.
    std::optional<std::chrono::seconds> accessTimeLimit;
    // Keep-alive probes on the session's connection: without them a Konnektor switched off or cut
    // off in the middle of a request would leave the program waiting for ever; with them that ends
    // in F011 after about two minutes. A Konnektor that takes its time (the technician at the card
    // terminal) answers the probes and is waited for as long as it takes. Tests shorten the times.
    TcpKeepAlive keepAlive{.idle = std::chrono::seconds(30), .interval = std::chrono::seconds(10)};
};

// How a read of an endpoint ended. Every read ends in exactly one of these.
enum class ReadOutcome {
    Answered,  // the answer, parsed
    NoJson,    // an answer that is no JSON, or a refusal while errors are ignored: nothing to read from
    Failed,    // refused or left unanswered, reported as F012 or F011
};

// What one read of an endpoint brought back.
struct EndpointRead {
    ReadOutcome outcome = ReadOutcome::Failed;
    // Answered: the parsed answer; NoJson: an empty object; Failed: false. This is also the form
    // in which the capture records the area.
    Json value = false;
    // Whether a failure line (F011 or F012) was shown for this read: always after Failed, and after
    // NoJson when errors are not ignored.
    bool failureReported = false;
};

// How an action ended.
enum class ActionOutcome {
    Accepted,    // answered with status 200
    Refused,     // answered with another status (reported, F014)
    Unanswered,  // no answer came (reported, F011)
};

// What an action brought back: how it ended, and when it was accepted its answer (parsed; an
// answer that is no JSON as an empty object).
struct ActionResult {
    ActionOutcome outcome = ActionOutcome::Unanswered;
    std::optional<Json> answer;
};

// One request of the session: its answer, or none, because none came (reported) or because the
// session had ended and, renewed, the request was not repeated.
struct SessionExchange {
    std::optional<HttpResponse> answer;
    bool renewedWithoutRepeat = false;
};

// What "umgebung" says about the session: whether the user logged in is a SuperAdmin (who alone
// can make every setting), whom a warning names, and whether the Konnektor runs in the reference
// environment. Only an explicit IS_PRODUCTIVE false marks that; a Konnektor that does not say
// counts as productive.
struct UmgebungCheck {
    bool superAdmin = false;
    std::string user;
    bool referenceEnvironment = false;
};

// One logged-in session with the web administration of one Konnektor: the login, the session
// token and the five access operations (performData in two forms: with or without an answer to
// read) on which every other use of the web administration rests. A new login makes a new object.
//
// Every failure of the network ends an access operation as a request left unanswered: " [X] Der
// Konnektor antwortet nicht (F011)!" with the reason. A session that ended (an answer 401 or 403,
// or the login form instead of the answer) is signed in again with the data the object holds,
// without the login's lines, and the request is made once more; "register" and "deregister" are
// never made again this way (their callers ask the Konnektor what became of them). A sign-in that
// fails shows its red line; credentials refused stop the renewals for the rest of the menu entry,
// any other failure allows one more renewal in the step.
class KonnektorSession {
public:
    KonnektorSession(std::string address, std::string user, std::string password, KonnektorOptions options = {});
    ~KonnektorSession();
    KonnektorSession(const KonnektorSession&) = delete;
    KonnektorSession& operator=(const KonnektorSession&) = delete;

    // Form login and session token; false after a failure that has been reported.
    bool connect();
    bool login();
    bool generateXToken();

    // Reads "/administration/{method}/{entity}".
    [[nodiscard]] EndpointRead getData(const std::string& entity, const std::string& method = endpoint::jsonData,
                                       bool ignoreError = false);
    [[nodiscard]] EndpointRead retrieveData(const std::string& entity);
    // True when the Konnektor accepted the store (a refusal or a time-out has been reported).
    [[nodiscard]] bool storeData(const std::string& entity, const Json& data);
    // An action without an answer to read: true when the Konnektor accepted it (a refusal or a
    // time-out has been reported).
    [[nodiscard]] bool performData(const std::string& entity, const Json& data);
    // The same, telling a refusal from an answer that never came.
    [[nodiscard]] ActionOutcome performAction(const std::string& entity, const Json& data);
    // An action whose answer the caller reads: the parsed answer, or nothing after a reported
    // refusal or time-out. An answer that is no JSON comes back as an empty object: it holds none
    // of the fields the caller looks for, which ends in the caller's own failure for this action.
    [[nodiscard]] std::optional<Json> performForAnswer(const std::string& entity, const Json& data);
    // The same, telling a refusal from an answer that never came.
    [[nodiscard]] ActionResult performForResult(const std::string& entity, const Json& data);
    [[nodiscard]] bool uploadFile(const std::string& entity, const std::string& filename,
                                  const std::vector<std::pair<std::string, std::string>>& optionalData = {});

    // "umgebung" read afresh: the role only when the answer holds ROLE, the environment only when
    // it holds IS_PRODUCTIVE (a missing field is named in red and then decides nothing). Marks the
    // reference environment when the answer says so.
    std::optional<UmgebungCheck> readUmgebung();
    // The same for the environment alone.
    void readEnvironment();
    // The same for an "umgebung" the capture has read: without ROLE the user counts as no
    // SuperAdmin; without USER the user who logged in is named.
    UmgebungCheck takeUmgebung(const Json& umgebung);
    // "infoservice" read afresh.
    [[nodiscard]] EndpointRead readInfoservice();

    const std::string& ADR() const { return ADR_; }
    const std::string& PORT() const { return PORT_; }
    const std::string& URL() const { return URL_; }
    const std::string& User() const { return User_; }
    const std::string& xToken() const { return xToken_; }
    const HeaderList& headers() const { return headers_; }
    bool loggedIn() const { return loggedIn_; }

    // The reference-environment flag: once set, it stays set for this session.
    bool DEV_ENV() const { return DEV_ENV_; }
    void setDevEnv() { DEV_ENV_ = true; }

    // Where the program stands, for the renewal of an ended session: a failed sign-in counts against
    // the step, refused credentials against the menu entry.
    void beginStep();
    void beginMenuEntry();

private:
    // Shows a waiting line for the requests of one operation, and none afterwards.
    class ProgressLabel {
    public:
        ProgressLabel(KonnektorSession& session, std::string label);
        ~ProgressLabel();
        ProgressLabel(const ProgressLabel&) = delete;
        ProgressLabel& operator=(const ProgressLabel&) = delete;

    private:
        KonnektorSession& session_;
    };

    enum class SignIn { Done, Unreachable, CredentialsRefused, NotAllowed, NoToken };
    enum class SignInLines { All, FailuresOnly };
    static constexpr int kFailedRenewalsPerStep = 2;
    struct Renewal {
        bool stopped = false;              // credentials refused in this menu entry
        int failedThisStep = 0;            // sign-ins that failed otherwise
        bool refusalsAreGenuine = false;   // a request was refused again right after a good sign-in
        std::set<std::string> renewedFor;  // the requests of this step that have had their renewal
    };

    // Form login and token request, with their lines or with the red ones alone.
    SignIn signIn(SignInLines lines);
    SignIn formLogin(SignInLines lines);
    SignIn takeToken();
    bool sessionEnded(const HttpResponse& answer) const;
    // Signs in again where the rules allow it; true when the session stands again.
    bool renewSession();
    // One try of a request: the answer, or nothing when the network failed it (reported).
    std::optional<HttpResponse> attempt(const std::function<HttpResponse()>& request);
    // A request of the session, renewing the session when it had ended. `target` names the request:
    // refused again in the same step after its renewal, the refusal is a real one.
    SessionExchange exchange(const std::string& target, const std::function<HttpResponse()>& request,
                             bool repeatAfterRenewal = true);
    std::string url(const std::string& family, const std::string& entity) const;
    HttpSession& session();
    // The POST of an action, with the waiting line for actions the technician confirms at a
    // terminal: the Konnektor's answer, or nothing after a refusal or time-out (both reported,
    // `outcome` says which).
    std::optional<HttpResponse> postAction(const std::string& entity, const Json& data, ActionOutcome& outcome);
    TransferLimits accessLimits() const { return {options_.accessTimeLimit}; }

    std::string ADR_;
    std::string PORT_;
    std::string URL_;
    std::string User_;
    std::string Pass_;
    HeaderList headers_;
    std::unique_ptr<HttpSession> session_;
    std::string xToken_;
    bool loggedIn_ = false;
    bool DEV_ENV_ = false;
    KonnektorOptions options_;
    Renewal renewal_;
    std::string progressLabel_;  // the waiting line of the operation under way, if it has one
};

// The token in the answer's headers: the run of 0-9/A-F between "X-TOKEN=" and ";" of the last
// such place, in header order and within each value from left to right.
std::optional<std::string> extractXToken(const HeaderList& headers);

}  // namespace qvx
