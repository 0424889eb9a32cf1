#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "konnektor/endpoints.h"
#include "net/http_session.h"
#include "util/json.h"

namespace qvx {

// The information model's IDs for SMC-Bs the old Konnektor did not know: the prefix and a number.
inline constexpr std::string_view kNewSmcbIdPrefix = "SMC-B-Neu-";

class RoutingProbe;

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

// A client-system certificate made and handed to the Konnektor.
struct IssuedCertificate {
    std::string passphrase;  // of the bundle "{name}.p12"
    std::string file;        // the certificate itself, uploaded to the Konnektor
    bool uploaded = false;   // the Konnektor took the upload
};

// One logged-in session with the web administration of one Konnektor. A new login makes a new
// object. Every use of the web administration goes through the five access operations below
// (performData in two forms: with or without an answer to read).
class Konnektor {
public:
    Konnektor(std::string address, std::string user, std::string password, KonnektorOptions options = {});
    ~Konnektor();
    Konnektor(const Konnektor&) = delete;
    Konnektor& operator=(const Konnektor&) = delete;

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
    // An action whose answer the caller reads: the parsed answer, or nothing after a reported
    // refusal or time-out. An answer that is no JSON comes back as an empty object: it holds none
    // of the fields the caller looks for, which ends in the caller's own failure for this action.
    [[nodiscard]] std::optional<Json> performForAnswer(const std::string& entity, const Json& data);
    [[nodiscard]] bool uploadFile(const std::string& entity, const std::string& filename,
                                  const std::vector<std::pair<std::string, std::string>>& optionalData = {});

    // Settings, deregistration and routing test.
    [[nodiscard]] bool disableTLS();
    [[nodiscard]] bool makeTLSMandatory();
    // Client systems authenticate by certificate over TLS, and the comfort signature is allowed:
    // the record's client-system and signature areas get these settings and are written.
    void requireClientAuthentication(KonnektorInfo& info);
    void setTime();
    // False when the Konnektor refused to restart (reported); true when it accepted, or when its
    // answer did not come through, since it may be restarting.
    [[nodiscard]] bool reboot();
    void deregister();
    // The routing test, printed; true when every target answered. It takes the answers of a probe
    // `started` earlier for the environment known now, else asks the targets itself.
    bool checkRouting(RoutingProbe* started = nullptr);

    // Trust lists: switches ONLINE off in the record (addKTs switches it on again), loads TSL, CRL
    // and BNetzA-VL into the Konnektor. False when a file could not be loaded (reported).
    [[nodiscard]] bool crlAndTsl(KonnektorInfo& info);

    // The service scope ONLINE is off while the trust lists load and the card terminals are set up:
    // crlAndTsl switches it off, addKTs on again (online_scope.cpp). Switching on is true when the
    // Konnektor took the store; until then the scope counts as left off.
    void switchOnlineScopeOff(KonnektorInfo& info);
    [[nodiscard]] bool switchOnlineScopeOn(KonnektorInfo& info);
    bool onlineScopeLeftOff() const { return onlineScopeLeftOff_; }
    // An earlier run of phase 2 on this Konnektor left ONLINE off.
    void noteOnlineScopeLeftOff() { onlineScopeLeftOff_ = true; }

    // What an earlier set-up left on the Konnektor, read afresh: these terminals still active, TLS
    // still mandatory, the record's contract registered with access granted.
    bool showsActiveTerminals(const std::vector<std::string>& ids);
    bool showsTlsMandatory();
    bool showsRegistration(const KonnektorInfo& info);

    // Card terminals: adds, activates and pairs the old Konnektor's terminals and carries the
    // information model over to the new terminal IDs, then switches ONLINE on again. Changes the
    // record in place; returns the IDs of the terminals active at the end (none when the final list
    // was not read).
    std::vector<std::string> addKTs(KonnektorInfo& info);

    // SMC-B cards (each an SmcbRecord: ICCSN, CARDHOLDERNAME, CARDHANDLE, CERTEXPIRATIONDATE, CT,
    // ID, MANDANT, and TELEMATIKID in the list with Telematik-IDs).
    std::vector<Json> getSMCBs(const KonnektorInfo& info);
    std::vector<Json> getSMCBwithTelematikId(const KonnektorInfo& info);
    bool addNewSMCBsToInfomodell(const KonnektorInfo& info);
    std::optional<Json> prepareSMCBforRegistration(const KonnektorInfo& info);

    // Registration at the TI with the record's contract and the chosen SMC-B ("register" itself
    // is a reserved word in C++). True when the Konnektor then shows the contract with access
    // granted.
    [[nodiscard]] bool registerAtTI(const KonnektorInfo& info, const std::optional<Json>& smcb);

    // Client-system certificates.
    [[nodiscard]] bool savePEMCertificate();
    static std::string getRandomString();
    [[nodiscard]] bool deleteClientCertificateIfExists(const std::string& name);
    // The PKCS#12 passphrase and whether the Konnektor took the certificate, or nothing when the
    // technician declined to replace an existing certificate (or the name is unusable as a file
    // name).
    [[nodiscard]] std::optional<IssuedCertificate> generateClientCertificate(const std::string& name);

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

private:
    std::string url(const std::string& family, const std::string& entity) const;
    HttpSession& session();
    // The inserted SMC-Bs; with `reportGaps`, each without an ID or a Mandant is named (F281, F282).
    std::vector<Json> listSmcbs(const KonnektorInfo& info, bool reportGaps);
    // The POST of an action, with the waiting line for actions the technician confirms at a
    // terminal: the Konnektor's answer, or nothing after a refusal or time-out (both reported).
    std::optional<HttpResponse> postAction(const std::string& entity, const Json& data, bool* refused = nullptr);
    // After an accepted "register": whether the Konnektor now shows the contract with access
    // granted (reported when not).
    bool registrationConfirmed(const Json& contract);
    // Before a "register": whether the Konnektor shows the contract with access granted already.
    bool alreadyRegistered(const Json& contract, const Json& chosenIccsn);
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
    bool onlineScopeLeftOff_ = false;
    KonnektorOptions options_;
};

// The token in the answer's headers: the run of 0-9/A-F between "X-TOKEN=" and ";" of the last
// such place, in header order and within each value from left to right.
std::optional<std::string> extractXToken(const HeaderList& headers);

}  // namespace qvx
