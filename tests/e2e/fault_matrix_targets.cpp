// The fault matrix: every request the program makes, the menu entry that makes it and what each
// way of a failing answer must lead to.
#include <utility>

#include "fault_matrix.h"
#include "snapshot_record.h"

namespace qvx::test::faults {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

namespace {

const std::string kBody403 = "Zugriff verweigert\n";
const std::string kBody500 = "<html><body><h1>500</h1><p>Server's error</p></body></html>";
const std::string kNotJsonBody = "kein JSON {";
const std::string kHtmlPage =
    "<!DOCTYPE html><html><head><title>Fehler</title></head><body><h1>Sitzung abgelaufen</h1></body></html>";
const std::string kInvalidUtf8Base64 = "eyJBIjogIv/+In0=";  // {"A": "\xff\xfe"}
const std::string kCutShortBody = "{\"rows\": [";

const std::string kSaved = "=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'";
const std::string kAllGathered = " [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt.";
const std::string kNotAllRead = "[X] Folgende Informationen konnten nicht vom Konnektor gelesen werden (F106): ";
const std::string kKeepIncomplete = "Soll die unvollständige Sicherung trotzdem gespeichert werden (j/N)?";
const std::string kNothingSaved =
    " > Es wurde nichts gespeichert und der Konnektor wurde nicht deregistriert. Bitte "
    "prüfen Sie die Verbindung und wiederholen Sie die Sicherung.";
const std::string kPreconditionsChecked = "[√] Vorbedingungen geprüft!";
const std::string kEndpointsConfigured = "[√] Endpunkte konfiguriert!";
const std::string kEndpointsWithErrors = "[!] Endpunkte konfiguriert (mit Fehlern, siehe oben)!";
const std::string kTrustListsDone = "[√] BNetzA-VL wurde hochgeladen!";
const std::string kTerminalsDone = "[√] Leistungsumfang ONLINE wurde wieder aktiviert!";
const std::string kSmcbSummary = "SMC-B Zusammenfassung mit TelematikIDs:";
const std::string kCheckResults = "Ergebnis des Funktionstests:";
const std::string kF103 = "~Die Versionsprüfung konnte nicht durchgeführt werden (F103)!";
const std::string kF203 = "~Die Versionsprüfung konnte nicht durchgeführt werden (F203)!";
const std::string kF217 = "~Der Zertifikatsdienst konnte nicht komplett automatisch eingerichtet werden (F217)!";
// An answer that broke off: the request is left unanswered, with its reason.
const std::string kLost = " [X] Der Konnektor antwortet nicht (F011)! Grund: Die Verbindung brach während der Antwort ab";
const std::string kBrokeOff = "~ Grund: Die Verbindung brach während der Antwort ab";
const std::string kRenewed = " > Die Sitzung am Konnektor war beendet – Quorvex hat sich erneut angemeldet.";

Outcome then(Lines lines, Lines absent = {}) { return {std::move(lines), false, std::move(absent)}; }

// The line for an answer that lacks a field the program reads.
std::string lacks(const std::string& entity, const std::string& field) {
    return "[X] Antwort des Endpunkts '" + entity + "' enthält kein Feld '" + field + "'!";
}
Outcome unexpected(Lines lines = {}) { return {std::move(lines), true, {}}; }

Outcome after(Lines head, Outcome rest) {
    head.insert(head.end(), rest.lines.begin(), rest.lines.end());
    rest.lines = std::move(head);
    return rest;
}

const std::string& rawOf(FaultKind kind) { return kind == FaultKind::Refused403 ? kRaw403 : kRaw500; }

constexpr FaultKind kRefusals[] = {FaultKind::Refused403, FaultKind::Refused500};
constexpr FaultKind kOddBodies[] = {FaultKind::NotJson, FaultKind::HtmlPage, FaultKind::InvalidUtf8, FaultKind::MissingField};

// What follows a failed read: after a refusal (false), after a body that is not JSON (an empty
// object) and after an answer without the field the program reads.
struct AfterRead {
    Outcome refused;
    Outcome notJson;
    Outcome missing;
};

std::map<FaultKind, Outcome> readFaults(const std::string& entity, const AfterRead& next) {
    std::map<FaultKind, Outcome> m;
    for (const auto k : kRefusals)
        m[k] = after({rawOf(k), "   [X] Endpunkt '" + entity + "' konnte nicht ausgelesen werden (F012)!"}, next.refused);
    for (const auto k : {FaultKind::NotJson, FaultKind::HtmlPage})
        m[k] = after({" [X] Endpunkt '" + entity + "' konnte nicht ausgelesen werden (F012)!"}, next.notJson);
    m[FaultKind::InvalidUtf8] = unexpected();
    m[FaultKind::MissingField] = next.missing;
    // A read is made once: an answer that broke off leaves it unread, as a refusal does.
    m[FaultKind::Dropped] = m[FaultKind::BrokenOff] = after({kLost}, next.refused);
    return m;
}

std::map<FaultKind, Outcome> readFaults(const std::string& entity, const Outcome& next) {
    return readFaults(entity, {next, next, next});
}

// A read with errors ignored reports nothing at all.
std::map<FaultKind, Outcome> ignoredReadFaults(const std::string& entity, const Outcome& next) {
    std::map<FaultKind, Outcome> m;
    Outcome quiet = next;
    quiet.absent.push_back("Endpunkt '" + entity + "' konnte nicht ausgelesen werden");
    for (const auto k :
         {FaultKind::Refused403, FaultKind::Refused500, FaultKind::NotJson, FaultKind::HtmlPage, FaultKind::MissingField})
        m[k] = quiet;
    m[FaultKind::InvalidUtf8] = unexpected();
    m[FaultKind::Dropped] = m[FaultKind::BrokenOff] = after({kLost}, next);
    return m;
}

// Writes, actions and uploads judge the status only; an answer that arrives is success.
std::map<FaultKind, Outcome> statusOnlyFaults(const std::string& refusal, const Outcome& afterRefusal, const Outcome& done) {
    std::map<FaultKind, Outcome> m;
    for (const auto k : kRefusals) m[k] = after({rawOf(k), refusal}, afterRefusal);
    for (const auto k : kOddBodies) m[k] = done;
    return m;
}

// A store or an upload whose answer was lost is not repeated: it counts as refused.
std::map<FaultKind, Outcome> writeFaults(const std::string& refusal, const Outcome& afterRefusal, const Outcome& done) {
    auto m = statusOnlyFaults(refusal, afterRefusal, done);
    m[FaultKind::Dropped] = m[FaultKind::BrokenOff] = after({kLost, refusal}, afterRefusal);
    return m;
}

std::map<FaultKind, Outcome> storeFaults(const std::string& entity, const Outcome& afterRefusal, const Outcome& done) {
    return writeFaults("   [X] Endpunkt '" + entity + "' konnte nicht konfiguriert werden (F013)!", afterRefusal, done);
}

std::string performRefusal(const std::string& entity) {
    return "[X] Änderung am Endpunkt '" + entity + "' konnte nicht performt werden (F014)!";
}

// An action whose answer was lost: what the Konnektor shows afterwards decides (or the action is
// sent once more). Lost every time, it was not carried out; lost once, it was.
std::map<FaultKind, Outcome> performFaults(const std::string& entity, const Outcome& afterRefusal, const Outcome& done,
                                           const Outcome& notCarriedOut, const Outcome& carriedOut) {
    auto m = statusOnlyFaults(performRefusal(entity), afterRefusal, done);
    m[FaultKind::Dropped] = after({kLost}, notCarriedOut);
    m[FaultKind::BrokenOff] = after({kLost}, carriedOut);
    return m;
}

std::map<FaultKind, Outcome> performFaults(const std::string& entity, const Outcome& afterRefusal, const Outcome& done) {
    return performFaults(entity, afterRefusal, done, afterRefusal, done);
}

// An action whose answer the program reads: a body that is not JSON lacks every field, like an
// answer without the one read; invalid UTF-8 is unexpected.
std::map<FaultKind, Outcome> performAnswerFaults(const std::string& entity, const Outcome& afterRefusal, const Outcome& missing,
                                                 const Outcome& notCarriedOut, const Outcome& carriedOut) {
    std::map<FaultKind, Outcome> m;
    for (const auto k : kRefusals) m[k] = after({rawOf(k), performRefusal(entity)}, afterRefusal);
    for (const auto k : {FaultKind::NotJson, FaultKind::HtmlPage, FaultKind::MissingField}) m[k] = missing;
    m[FaultKind::InvalidUtf8] = unexpected();
    m[FaultKind::Dropped] = after({kLost}, notCarriedOut);
    m[FaultKind::BrokenOff] = after({kLost}, carriedOut);
    return m;
}

std::map<FaultKind, Outcome> performAnswerFaults(const std::string& entity, const Outcome& afterRefusal, const Outcome& missing) {
    return performAnswerFaults(entity, afterRefusal, missing, afterRefusal, afterRefusal);
}

std::map<FaultKind, Outcome> uploadFaults(const std::string& file, const Outcome& afterRefusal, const Outcome& done) {
    return writeFaults("[X] Datei " + file + " konnte nicht hochgeladen werden (F015)!", afterRefusal, done);
}

// Downloads take any body; a status of 400 or more is reported, a broken transfer too, with its
// reason; both leave the rest to the technician.
std::map<FaultKind, Outcome> downloadFaults(const std::string& failure, const Outcome& done) {
    std::map<FaultKind, Outcome> m;
    for (const auto k : kRefusals) m[k] = then({failure, kF217});
    for (const auto k : kOddBodies) m[k] = done;
    m[FaultKind::Dropped] = m[FaultKind::BrokenOff] = then({failure, kBrokeOff, kF217});
    return m;
}

Target onOld(std::string name, std::string key, std::string entry, std::map<FaultKind, Outcome> outcomes, Outcome clean) {
    Target t;
    t.name = std::move(name);
    t.key = std::move(key);
    t.entry = std::move(entry);
    t.outcomes = std::move(outcomes);
    t.clean = std::move(clean);
    return t;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The old Konnektor's information model as the card-terminal step leaves it on the new one: the
// terminals under their new IDs (0001 and 0002 swapped, 0003 became 0004). The SMC-Bs then find
// their Mandants, as they do in a whole phase 2.
Json carriedOverModel() {
    std::string model = scenarioJson("old-konnektor.json")["endpoints"]["infomodell"].dump();
    model = replaced(model, "CT_ID_0003", "CT_ID_0004");
    model = replaced(model, "CT_ID_0001", "CT_ID_TEMP");
    model = replaced(model, "CT_ID_0002", "CT_ID_0001");
    model = replaced(model, "CT_ID_TEMP", "CT_ID_0002");
    return Json::parse(model);
}

Target onNew(std::string name, std::string key, std::string entry, std::vector<std::string> before,
             std::map<FaultKind, Outcome> outcomes, Outcome clean) {
    Target t = onOld(std::move(name), std::move(key), std::move(entry), std::move(outcomes), std::move(clean));
    t.device = Device::NewKonnektor;
    t.before = std::move(before);
    t.scenarioPatch = {{"endpoints", {{"infomodell", carriedOverModel()}}}};
    return t;
}

std::string testName(std::string key, const std::string& entry) {
    for (auto& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return key + "_in_" + entry;
}

// Phase 1 reads these and keeps whatever comes back; nothing later in the capture needs them.
struct KeptRead {
    const char* family;
    const char* entity;
};
constexpr KeptRead kKeptReads[] = {
    {"json-data", "cards"},
    {"json-retrieve", "cardservice"},
    {"json-retrieve", "cardterminalservice"},
    {"json-retrieve", "certificateservice"},
    {"json-retrieve", "protocolservice"},
    {"json-retrieve", "lanwanservice"},
    {"json-retrieve", "vpnservice"},
    {"json-retrieve", "registrationservice"},
    {"json-retrieve", "ntpservice"},
    {"json-retrieve", "dnsservice"},
    {"json-retrieve", "management"},
    {"json-retrieve", "clientsysteme"},
    {"json-arraydata", "clientsystem-certificates"},
    {"json-retrieve", "fmvsdm"},
    {"json-retrieve", "usermanagement"},
    {"json-arraydata", "users"},
    {"json-retrieve", "update"},
    {"json-retrieve", "signservice"},
    {"json-data", "infomodell"},
};

constexpr const char* kWrittenBack[] = {"cardservice",        "cardterminalservice",
                                        "certificateservice", "protocolservice",
                                        "vpnservice",         "dnsservice",
                                        "management",         "fmvsdm",
                                        "usermanagement",     "update",
                                        "infomodell"};

void addSessionTargets(std::vector<Target>& out) {
    const std::string f001 = " [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse.";
    const std::string f003 = " [X] Der Konnektor lässt die Anmeldung nicht zu (F003)!";
    std::map<FaultKind, Outcome> login;
    for (const auto k : kRefusals) login[k] = then({f001}, {"Login erfolgreich"});
    for (const auto k : kOddBodies) login[k] = then({f003}, {"Login erfolgreich"});
    login[FaultKind::Dropped] = login[FaultKind::BrokenOff] = then({f001}, {"Login erfolgreich"});
    Target t = onOld("login_in_3", "login", "3", login, then({"[√] Login erfolgreich!", kCheckResults}));
    t.stallAfter = "Verbinden mit";
    out.push_back(t);

    // Whatever the token answer's status, only its headers count: without a token in them the
    // session goes on, and the Konnektor refuses the function test's read; the routing test follows.
    std::map<FaultKind, Outcome> token;
    for (const auto k : kRefusals)
        token[k] = then({"[√] Login erfolgreich!", "~Endpunkt 'umgebung' konnte nicht ausgelesen werden (F012)!", kCheckResults});
    for (const auto k : kOddBodies) token[k] = token[FaultKind::Refused403];
    token[FaultKind::Dropped] = token[FaultKind::BrokenOff] =
        then({" [X] Der X-Token zur Anmeldung am Konnektor konnte nicht generiert werden (F005)!"});
    t = onOld("token_in_3", "token", "3", token, then({"[√] Login erfolgreich!", kCheckResults}));
    t.stallAfter = "[√] Login erfolgreich!";
    out.push_back(t);
}

// A capture that could not read `entity`: it names it and asks; the answer (j or not) decides.
Outcome incompleteCapture(const std::string& entity, const std::string& answer) {
    Lines lines = {kNotAllRead + "'" + entity + "'", kKeepIncomplete};
    if (answer == "j") {
        lines.push_back(kSaved);
        return then(lines, {kAllGathered});
    }
    lines.push_back(kNothingSaved);
    return then(lines, {kAllGathered, kSaved, "--- Funktionstest ---"});
}

// A capture that read everything, `entity` as an answer without the fields the program reads.
Outcome completeCapture(Lines lines = {}) {
    lines.push_back(kAllGathered);
    lines.push_back(kSaved);
    return then(lines, {"(F106)"});
}

// A phase-1 read: a refused or non-JSON answer leaves the capture incomplete.
Target capturedRead(const std::string& family, const std::string& entity, const std::string& answer, Lines beforeQuestion = {},
                    Lines withoutFields = {}) {
    const std::string key = family + "/" + entity;
    const Outcome incomplete = after(beforeQuestion, incompleteCapture(entity, answer));
    Target t = onOld(testName(key, "1a"), key, "1a", readFaults(entity, {incomplete, incomplete, completeCapture(withoutFields)}),
                     completeCapture());
    t.keepIncompleteCapture = answer;
    return t;
}

void addPhaseOneTargets(std::vector<Target>& out) {
    // Without "umgebung" the capture ends at once, without the question. An answer without the
    // role counts as a user without SuperAdmin (named as logged in) and the capture goes on; the
    // function test then reads "umgebung" afresh, names the missing "IS_PRODUCTIVE" and tests the
    // production target.
    const Outcome refusedAtOnce = then({kNotAllRead + "'umgebung'"}, {kKeepIncomplete, kSaved, "(F004)"});
    Outcome withoutFields = completeCapture({"~Der Benutzer 'admin' hat keine SuperAdmin-Berechtigung (F004)!"});
    withoutFields.lines.insert(withoutFields.lines.end() - 1, {"~--- Funktionstest ---", lacks("umgebung", "IS_PRODUCTIVE")});
    out.push_back(onOld("json_retrieve_umgebung_in_1a", "json-retrieve/umgebung", "1a",
                        readFaults("umgebung", {refusedAtOnce, refusedAtOnce, withoutFields}), completeCapture()));
    // An explicit "n"; Enter and "j" come below.
    out.push_back(capturedRead("json-retrieve", "infoservice", "n", {kF103}, {kF103}));
    out.back().clean.absent.push_back("(F103)");
    // Unread terminals have no host names to check.
    out.push_back(capturedRead("json-data", "cardterminals", "j"));
    bool keep = true;
    for (const auto& read : kKeptReads) {
        out.push_back(capturedRead(read.family, read.entity, keep ? "j" : ""));
        keep = !keep;
    }
    out.push_back(onOld("json_arraydata_authentication_certificates_in_1a", "json-arraydata/authentication-certificates", "1a",
                        ignoredReadFaults("authentication-certificates", then({kSaved})), then({kSaved})));

    const std::string deregistered = "[√] Der Konnektor wurde erfolgreich deregistriert!";
    const Outcome notDeregistered = then({"[X] Der Konnektor konnte nicht deregistriert werden (F111)!"}, {deregistered});
    const Outcome noContract = after({lacks("registrationservice", "MGM_ZGDP_CONTRACTID")}, notDeregistered);
    out.push_back(onOld("json_retrieve_registrationservice_in_1b", "json-retrieve/registrationservice", "1b",
                        readFaults("registrationservice", {notDeregistered, noContract, noContract}), then({deregistered})));
    // A 403 is taken for an ended session: after the new sign-in the deregistration is not sent
    // blindly again, the registration area read afresh decides. So does it after a lost answer.
    const std::string f111 = "[X] Der Konnektor konnte nicht deregistriert werden (F111)!";
    auto deregistration = performFaults("deregister", then({f111}, {deregistered}), then({deregistered}),
                                        then({f111}, {deregistered}), then({deregistered}));
    deregistration[FaultKind::Refused403] =
        then({kRenewed, " > Sammle Informationen zu 'registrationservice'", f111}, {deregistered});
    out.push_back(onOld("perform_deregister_in_1b", "perform/deregister", "1b", deregistration, then({deregistered})));
}

void addFunctionTestTargets(std::vector<Target>& out) {
    // Without the environment flag the function test tests the production target.
    const Outcome noFlag = then({lacks("umgebung", "IS_PRODUCTIVE"), kCheckResults});
    out.push_back(onOld("json_retrieve_umgebung_in_3", "json-retrieve/umgebung", "3",
                        readFaults("umgebung", {then({kCheckResults}), noFlag, noFlag}), then({kCheckResults})));
    const std::string target = "routing/.well-known/openid-configuration";
    std::map<FaultKind, Outcome> routing;
    for (const auto k : kRefusals) routing[k] = then({"~hat nicht mit 'OK' geantwortet (F302)!", kCheckResults});
    for (const auto k : kOddBodies) routing[k] = then({"~ist erreichbar.", kCheckResults});
    routing[FaultKind::Dropped] = routing[FaultKind::BrokenOff] = then({"~nicht erreichbar (F301)!", kCheckResults});
    Target t = onOld("routing_in_3", target, "3", routing, then({"~ist erreichbar.", kCheckResults}));
    t.stallAfter = "Routing für Bestandsnetze & TI-Dienste testen ...";
    out.push_back(t);
    // The reference environment has a target of its own.
    t.name = "routing_reference_in_3";
    t.key = "routing/";
    t.scenarioPatch = {{"endpoints", {{"umgebung", {{"IS_PRODUCTIVE", false}}}}}};
    out.push_back(t);
}

void addPreconditionAndEndpointTargets(std::vector<Target>& out) {
    // Neither the role warning nor the environment flag without their fields; the check goes on.
    const Outcome noUser =
        then({lacks("umgebung", "ROLE"), lacks("umgebung", "IS_PRODUCTIVE"), kPreconditionsChecked}, {"(F101)"});
    out.push_back(onNew("json_retrieve_umgebung_in_2a", "json-retrieve/umgebung", "2a", {},
                        readFaults("umgebung", {then({kPreconditionsChecked}, {"(F101)"}), noUser, noUser}),
                        then({kPreconditionsChecked})));
    out.push_back(onNew("json_retrieve_infoservice_in_2a", "json-retrieve/infoservice", "2a", {},
                        readFaults("infoservice", then({kF203, kPreconditionsChecked})),
                        then({kPreconditionsChecked}, {"(F203)"})));

    // Without the signature settings the TLS settings are still lowered and the areas written.
    // After a red line the step's last line says so, in yellow.
    const Outcome noSignature =
        then({lacks("signservice", "SAK_COMFORT_SIGNATURE"), " > Sammle Informationen zu 'clientsysteme'", kEndpointsWithErrors});
    out.push_back(onNew("json_retrieve_signservice_in_2b", "json-retrieve/signservice", "2b", {"2a"},
                        readFaults("signservice", {then({" > Sammle Informationen zu 'clientsysteme'", kEndpointsWithErrors}),
                                                   noSignature, noSignature}),
                        then({kEndpointsConfigured})));
    out.push_back(onNew(
        "json_store_signservice_in_2b", "json-store/signservice", "2b", {"2a"},
        storeFaults("signservice", then({"[X] Komfortsignatur konnte nicht temporär deaktiviert werden!", kEndpointsWithErrors}),
                    then({kEndpointsConfigured})),
        then({kEndpointsConfigured})));
    const Outcome noTls = then({lacks("clientsysteme", "ANCL_TLS_MANDATORY"), kEndpointsWithErrors});
    out.push_back(onNew("json_retrieve_clientsysteme_in_2b", "json-retrieve/clientsysteme", "2b", {"2a"},
                        readFaults("clientsysteme", {then({kEndpointsWithErrors}), noTls, noTls}), then({kEndpointsConfigured})));
    for (const char* entity : kWrittenBack) {
        const std::string key = std::string("json-store/") + entity;
        out.push_back(onNew(testName(key, "2b"), key, "2b", {"2a"},
                            storeFaults(entity, then({kEndpointsWithErrors}), then({kEndpointsConfigured})),
                            then({kEndpointsConfigured})));
    }
}

void addTrustListTargets(std::vector<Target>& out) {
    out.push_back(onNew("perform_set_systemtime_in_2c", "perform/set-systemtime", "2c", {"2a"},
                        performFaults("set-systemtime",
                                      then({"[X] Konnektor-Systemzeit konnte nicht eingestellt werden (F251)!", kTrustListsDone}),
                                      then({"~[√] Konnektor-Systemzeit wurde eingestellt auf ", kTrustListsDone})),
                        then({kTrustListsDone})));
    const Outcome noSequence = then({lacks("infoservice", "TSL_SEQUENZNUMMER"), kF217});
    out.push_back(onNew("json_retrieve_infoservice_in_2c", "json-retrieve/infoservice", "2c", {"2a"},
                        readFaults("infoservice", {then({kF217}), noSequence, noSequence}), then({kTrustListsDone})));

    struct TrustFile {
        const char* download;
        const char* downloadFailure;
        const char* upload;
        const char* file;
        const char* uploadFailure;
        const char* stallAfter;
    };
    // The production servers, ECC type (the new Konnektor's sequence number); then the other
    // sources, chosen by an RSA sequence number and the reference environment.
    const Json rsa = {{"endpoints", {{"infoservice", {{"TSL_SEQUENZNUMMER", "42"}}}}}};
    const Json reference = {{"endpoints", {{"umgebung", {{"IS_PRODUCTIVE", false}}}}}};
    Json rsaReference = rsa;
    rsaReference.merge_patch(reference);
    struct OtherSource {
        const char* download;
        const char* downloadFailure;
        const char* file;
        Json patch;
        const char* stallAfter;
    };
    const OtherSource others[] = {
        {"download/TSL.xml", "~TSL.xml unter '", "TSL.xml", rsa, "Einrichtung für TSL-Typ 'RSA' ..."},
        {"download/TSL-ref.xml", "~TSL.xml unter '", "TSL.xml", rsaReference, "Einrichtung für TSL-Typ 'RSA' ..."},
        {"download/ECC/ECC-RSA_TSL-ref.xml", "~TSL.xml unter '", "TSL.xml", reference, "Einrichtung für TSL-Typ 'ECC' ..."},
        {"download/P-BNetzA/Pseudo-BNetzA-VL.xml", "~'TL-DE.xml (BNetzA-VL) unter '", "TL-DE.xml", reference,
         "[√] CRL-Zertifikat wurde hochgeladen!"},
    };
    for (const auto& o : others) {
        auto downloads = downloadFaults(o.downloadFailure, then({kTrustListsDone}));
        for (auto& [kind, outcome] : downloads) outcome.filesGone = {o.file};
        Target t = onNew(testName(o.download, "2c"), o.download, "2c", {"2a"}, downloads, then({kTrustListsDone}));
        t.scenarioPatch.merge_patch(o.patch);
        t.stallAfter = o.stallAfter;
        out.push_back(t);
    }

    const TrustFile files[] = {
        {"download/ECC/ECC-RSA_TSL.xml", "~TSL.xml unter '", "upload/tsl", "TSL.xml",
         "[X] TSL-Datei konnte nicht hochgeladen werden (F214)!", "Einrichtung für TSL-Typ 'ECC' ..."},
        {"download/crl/vpnk-ca1.crl", "~CRL-Datei unter '", "upload/crl", "vpnk-ca1.crl",
         "[X] CRL-Zertifikat konnte nicht hochgeladen werden (F213)!", "[√] TSL-Datei wurde hochgeladen!"},
        {"download/TL-DE.xml", "~'TL-DE.xml (BNetzA-VL) unter '", "upload/bnetzavl", "TL-DE.xml",
         "[X] BNetzA-VL konnte nicht hochgeladen werden (F219)!", "[√] CRL-Zertifikat wurde hochgeladen!"},
    };
    for (const auto& f : files) {
        // A file that could not be fetched is not left behind, not even in part; one that the
        // Konnektor refused stays for the technician; an uploaded one is removed.
        auto downloads = downloadFaults(f.downloadFailure, then({kTrustListsDone}));
        for (auto& [kind, outcome] : downloads) outcome.filesGone = {f.file};
        Target t = onNew(testName(f.download, "2c"), f.download, "2c", {"2a"}, downloads, then({kTrustListsDone}));
        t.stallAfter = f.stallAfter;
        out.push_back(t);
        auto uploads = uploadFaults(f.file, then({f.uploadFailure, kF217}), then({kTrustListsDone}));
        for (auto& [kind, outcome] : uploads) {
            if (kind == FaultKind::Refused403 || kind == FaultKind::Refused500 || kind == FaultKind::Dropped ||
                kind == FaultKind::BrokenOff)
                outcome.filesLeft = {f.file};
            else if (!outcome.unexpectedFailure) outcome.filesGone = {f.file};
        }
        t = onNew(testName(f.upload, "2c"), f.upload, "2c", {"2a"}, uploads, then({kTrustListsDone}));
        t.stallAfter = f.stallAfter;
        out.push_back(t);
    }
}

void addCardTerminalTargets(std::vector<Target>& out) {
    const auto terminals = [&](std::string name, std::string key, std::map<FaultKind, Outcome> outcomes) {
        Target t = onNew(std::move(name), std::move(key), "2d", {"2a"}, std::move(outcomes), then({kTerminalsDone}));
        t.freshPerCase = true;  // discovery, adding and pairing change the terminals for good
        out.push_back(t);
    };
    // A discovery whose answer was lost is sent once more: the second answer counts.
    terminals("perform_discover_cts_in_2d", "perform/discover-cts",
              performFaults("discover-cts", then({kTerminalsDone}), then({kTerminalsDone}), then({kLost, kTerminalsDone}),
                            then({"~wurde hinzugefügt!", kTerminalsDone})));
    // Without the terminal list nothing is added, paired or remapped; ONLINE goes on again.
    const Outcome noRows = then({lacks("cardterminals", "rows"), kTerminalsDone}, {"wurde hinzugefügt", "Pairing"});
    auto list = readFaults("cardterminals", {then({kTerminalsDone}, {"wurde hinzugefügt", "Pairing"}), noRows, noRows});
    // Lost once: the discovered terminals are not added, the list after adding shows them for pairing.
    list[FaultKind::BrokenOff] = then({kLost, "~wurde erfolgreich gepaired!", kTerminalsDone}, {"wurde hinzugefügt"});
    terminals("json_data_cardterminals_in_2d", "json-data/cardterminals", list);
    terminals("perform_add_ct_in_2d", "perform/add-ct",
              performFaults(
                  "add-ct",
                  then({"[X] Kartenterminal mit der IP 192.168.178.33 konnte nicht hinzugefügt werden (F241)!", kTerminalsDone}),
                  then({"[√] Kartenterminal mit der IP 192.168.178.33 wurde hinzugefügt!", kTerminalsDone})));
    // An activation whose answer was lost: the final terminal list decides.
    const Outcome inactive =
        then({"~ist gepaired, konnte aber nicht in den Status 'aktiv' überführt werden (F245)!", kTerminalsDone});
    terminals(
        "perform_correlate_ct_in_2d", "perform/correlate-ct",
        performFaults("correlate-ct", then({"~konnte nicht in den Status 'zugewiesen' überführt werden (F242)!", kTerminalsDone}),
                      then({kTerminalsDone}), inactive, then({kTerminalsDone}, {"(F245)"})));
    const Outcome noPairing = then({"~erlaubt keinen Pairingversuch (F243)!", kTerminalsDone});
    terminals("perform_pair_ct_in_2d", "perform/pair-ct", performAnswerFaults("pair-ct", noPairing, noPairing));
    terminals(
        "perform_pair_ct_finishing_in_2d", "perform/pair-ct-finishing",
        performFaults("pair-ct-finishing", then({"~konnte nicht gepaired werden (F244)!", kTerminalsDone}),
                      then({"~wurde erfolgreich gepaired!", kTerminalsDone}), inactive, then({kTerminalsDone}, {"(F245)"})));
}

void addSmcbTargets(std::vector<Target>& out) {
    // Without the card list no card is shown; without the model's lists every card lacks its ID,
    // and the model is not stored.
    const Outcome noCards = then({lacks("cards", "rows"), kSmcbSummary}, {"> Praxis"});
    auto cards = readFaults("cards", {then({kSmcbSummary}, {"> Praxis"}), noCards, noCards});
    cards[FaultKind::BrokenOff] = then({kLost, kSmcbSummary});  // the step's later listing shows the cards
    out.push_back(onNew("json_data_cards_in_2e", "json-data/cards", "2e", {"2a"}, cards, then({kSmcbSummary})));
    const Outcome noModel = then({lacks("infomodell", "SMBEN"), "~finden (F281)!", kSmcbSummary});
    auto model = readFaults("infomodell", {then({"~finden (F281)!", kSmcbSummary}), noModel, noModel});
    model[FaultKind::BrokenOff] = then({kLost, kSmcbSummary, " => TelematikID: 1-2-ARZT-MuellerJ-01"}, {"(F281)"});
    out.push_back(onNew("json_data_infomodell_in_2e", "json-data/infomodell", "2e", {"2a"}, model, then({kSmcbSummary})));
    // Dr. Müller's card; Dr. Bäcker's new card has no Mandant yet, so its lookup fails anyway.
    const std::string muellersCard =
        "[X] Die TelematikID der SMC-B '3e7f1a90-5c2d-4b86-9f14-a2d6e8c0b571' konnte nicht "
        "ausgelesen werden (";
    const Outcome telematikIdShown = then({kSmcbSummary, " => TelematikID: 1-2-ARZT-MuellerJ-01"});
    const Outcome f231 = then({muellersCard + "F231)!", kSmcbSummary});
    const Outcome f232 = then({muellersCard + "F232)!", kSmcbSummary});
    out.push_back(onNew("perform_get_input_cls_in_2e", "perform/get-input-cls", "2e", {"2a"},
                        performAnswerFaults("get-input-cls", f231, f231, f231, telematikIdShown), telematikIdShown));
    out.push_back(onNew("perform_get_input_wps_in_2e", "perform/get-input-wps", "2e", {"2a"},
                        performAnswerFaults("get-input-wps", f232, f232, f232, telematikIdShown), telematikIdShown));

    // The certificate service's failures all end in F233 for the card; the service's status and a
    // missing certificate are named first.
    const std::string f233 = muellersCard + "F233)!";
    std::map<FaultKind, Outcome> soap;
    for (const auto k : kRefusals) soap[k] = then({"Fehler bei der Anfrage", f233, kSmcbSummary});
    for (const auto k : {FaultKind::NotJson, FaultKind::HtmlPage, FaultKind::MissingField})
        soap[k] = then({"Zertifikat kann nicht abgerufen werden", f233, kSmcbSummary});
    soap[FaultKind::InvalidUtf8] = then({f233, kSmcbSummary});
    soap[FaultKind::Dropped] = soap[FaultKind::BrokenOff] = then({f233, kSmcbSummary});
    Target t = onNew("soap_certificateservice_in_2e", "soap/certificateservice", "2e", {"2a"}, soap, telematikIdShown);
    t.missingFieldBody =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<ReadCardCertificateResponse/></soap:Body></soap:Envelope>";
    t.missingFieldType = "text/xml;charset=UTF-8";
    t.stallAfter = " > Performe Änderung in Endpunkt 'get-input-wps'";
    out.push_back(t);

    const std::string f261 = "[X] Der Pin-Status zur gewählten SMC-B konnte nicht abgefragt werden (F261)!";
    t = onNew(
        "perform_status_pin_in_2f", "perform/status-pin", "2f", {"2a"},
        performAnswerFaults("status-pin", then({f261}), then({f261}), then({f261}), then({"[√] SMC-B-Pin ist verifiziert!"})),
        then({"[√] SMC-B-Pin ist verifiziert!"}));
    t.missingFieldBody = "{\"success\": true}";  // the PIN status is missing
    out.push_back(t);

    const std::string f265 = "[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F265)!";
    t = onNew("perform_change_pin_in_2f", "perform/change-pin", "2f", {"2a"},
              // A change whose answer was lost is not repeated: the PIN status read afterwards decides.
              performAnswerFaults("change-pin", then({f265}, {"erfolgreich geändert"}), then({f265}),
                                  then({f265}, {"erfolgreich geändert"}), then({"[√] SMC-B-Pin wurde erfolgreich geändert!"})),
              then({"[√] SMC-B-Pin wurde erfolgreich geändert!"}));
    t.smcbChoice = "1";  // Dr. Müller: transport PIN
    out.push_back(t);

    const std::string f267 = "[X] Die Pin der gewählten SMC-B konnte nicht entsperrt werden (F267)!";
    t = onNew("perform_unblock_pin_in_2f", "perform/unblock-pin", "2f", {"2a"},
              performAnswerFaults("unblock-pin", then({f267}, {"erfolgreich entsperrt"}), then({f267}),
                                  then({f267}, {"erfolgreich entsperrt"}), then({"[√] SMC-B-Pin wurde erfolgreich entsperrt!"})),
              then({"[√] SMC-B-Pin wurde erfolgreich entsperrt!"}));
    t.scenarioPatch["card_settings"] = {{"f8e25b13-9a4c-47d0-b6e1-3c5d9a0f2e76", {{"pin_status", "BLOCKED"}}}};
    t.freshPerCase = true;  // a successful unblocking leaves the PIN verifiable
    out.push_back(t);
}

void addAuthenticationAndRegistrationTargets(std::vector<Target>& out) {
    const std::string signserviceStore = " > Konfiguriere Endpunkt 'signservice'";
    out.push_back(onNew("json_store_clientsysteme_in_2g", "json-store/clientsysteme", "2g", {"2a"},
                        storeFaults("clientsysteme", then({signserviceStore}), then({signserviceStore})),
                        then({signserviceStore})));
    const Outcome noTls = then({lacks("clientsysteme", "ANCL_TLS_MANDATORY"), signserviceStore}, {"TLS wurde auf"});
    out.push_back(onNew("json_retrieve_clientsysteme_in_2g", "json-retrieve/clientsysteme", "2g", {"2a"},
                        readFaults("clientsysteme", {then({signserviceStore}, {"TLS wurde auf"}), noTls, noTls}),
                        then({signserviceStore})));

    const std::string registered = "[√] Der Konnektor wurde erfolgreich registriert!";
    const std::string lanwan = " > Konfiguriere Endpunkt 'lanwanservice'";
    // An answer that is no refusal is not yet a registration: only the registration area read
    // afresh tells, and the Konnektor that answered oddly did not register.
    const Outcome notGranted = then(
        {"[X] Der TI-Zugang für den Vertrag 'ZGD-2019-004711' ist nicht freigeschaltet; das VPN wurde nicht bestätigt!", lanwan},
        {registered});
    // A registration whose answer was lost, or that met an ended session, is decided by the area
    // read afresh: it shows no registration, so "register" goes once more; lost again, the area
    // read then shows the access not granted. Carried out, the read shows it registered.
    const std::string f223 = "[X] Der Konnektor konnte nicht registriert werden (F223)!";
    auto registration = performFaults("register", then({f223, lanwan}, {registered}), notGranted, after({kLost}, notGranted),
                                      then({registered, lanwan}));
    registration[FaultKind::Refused403] =
        then({kRenewed, " > Performe Änderung in Endpunkt 'register'", kRaw403, f223, lanwan}, {registered});
    out.push_back(
        onNew("perform_register_in_2h", "perform/register", "2h", {"2a", "2f"}, registration, then({registered, lanwan})));
    // The fault cases run one after the other against one Konnektor: the first registers it, and
    // every later registration finds that done.
    out.push_back(onNew("json_store_lanwanservice_in_2h", "json-store/lanwanservice", "2h", {"2a", "2f"},
                        storeFaults("lanwanservice", then({}), then({})),
                        then({" > Die Registrierung ist bereits erledigt – übersprungen.", lanwan}, {registered})));

    // A refused restart is named; an answer that does not come through leaves the restart possible.
    const std::string restarting = "Der Konnektor wird neu gestartet. Dies wird einige Zeit in Anspruch nehmen.";
    auto reboot = performFaults(
        "reboot",
        then({"[X] Der Konnektor konnte nicht neu gestartet werden! Bitte starten Sie ihn von Hand neu."}, {restarting}),
        then({restarting}));
    reboot[FaultKind::Dropped] = reboot[FaultKind::BrokenOff] = then({restarting});
    out.push_back(onNew("perform_reboot_in_2k", "perform/reboot", "2k", {}, reboot, then({restarting})));
}

// With a practice software that wants a client-system certificate.
void addClientCertificateTargets(std::vector<Target>& out) {
    const std::string done = "[√] AIS-Konfiguration abgeschlossen!";
    const Outcome withErrors = then({"[!] AIS-Konfiguration abgeschlossen (mit Fehlern, siehe oben)!"}, {done});
    const auto certificate = [&](std::string name, std::string key, std::map<FaultKind, Outcome> outcomes) {
        Target t = onNew(std::move(name), std::move(key), "2i", {"2a"}, std::move(outcomes), then({done}));
        t.vestrion = true;
        return t;
    };
    out.push_back(certificate("json_arraydata_clientsystem_certificates_in_2i", "json-arraydata/clientsystem-certificates",
                              readFaults("clientsystem-certificates", {withErrors, withErrors, then({done})})));
    Target t = certificate("perform_delete_clientsystemcertificate_in_2i", "perform/delete-clientsystemcertificate",
                           performFaults("delete-clientsystemcertificate", withErrors, then({done}), withErrors, withErrors));
    t.scenarioPatch["endpoints"]["clientsystem-certificates"] = Json::array({{{"CS_ID", "PVS-Empfang"}}});
    out.push_back(t);
    out.push_back(certificate("upload_clientsysteme_cert_in_2i", "upload/clientsysteme/cert",
                              uploadFaults("client.crt", withErrors, then({done}))));
    out.back().stallAfter = " > Sammle Informationen zu 'clientsystem-certificates'";
}

std::vector<Target> buildTargets() {
    std::vector<Target> out;
    addSessionTargets(out);
    addPhaseOneTargets(out);
    addFunctionTestTargets(out);
    addPreconditionAndEndpointTargets(out);
    addTrustListTargets(out);
    addCardTerminalTargets(out);
    addSmcbTargets(out);
    addAuthenticationAndRegistrationTargets(out);
    addClientCertificateTargets(out);
    for (auto& t : out) {
        if (!t.stallAfter.empty()) continue;
        // The progress line of the access operation comes right before its request.
        const auto slash = t.key.find('/');
        const std::string family = t.key.substr(0, slash), entity = t.key.substr(slash + 1);
        if (family == "json-store") t.stallAfter = " > Konfiguriere Endpunkt '" + entity + "'";
        else if (family == "perform") t.stallAfter = " > Performe Änderung in Endpunkt '" + entity + "'";
        else t.stallAfter = " > Sammle Informationen zu '" + entity + "'";
    }
    return out;
}

}  // namespace

const std::string kRaw403 = "b'Zugriff verweigert\\n'";
const std::string kRaw500 = "b\"" + kBody500 + "\"";

const char* kindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Refused403: return "refused with 403";
        case FaultKind::Refused500: return "refused with 500";
        case FaultKind::NotJson: return "body not JSON";
        case FaultKind::HtmlPage: return "HTML error page";
        case FaultKind::InvalidUtf8: return "invalid UTF-8";
        case FaultKind::MissingField: return "field missing";
        case FaultKind::Dropped: return "connection dropped mid-answer";
        case FaultKind::BrokenOff: return "carried out, answer broken off once";
        case FaultKind::StalledCtrlC: return "stalled answer, Ctrl+C";
    }
    return "?";
}

const std::vector<Target>& allTargets() {
    static const std::vector<Target> targets = buildTargets();
    return targets;
}

Json faultDefinition(FaultKind kind, const Target& target) {
    switch (kind) {
        case FaultKind::Refused403: return {{"status", 403}, {"body", kBody403}, {"content_type", "text/plain"}};
        case FaultKind::Refused500: return {{"status", 500}, {"body", kBody500}, {"content_type", "text/html"}};
        case FaultKind::NotJson: return {{"status", 200}, {"body", kNotJsonBody}, {"content_type", "text/plain"}};
        case FaultKind::HtmlPage: return {{"status", 200}, {"body", kHtmlPage}, {"content_type", "text/html"}};
        case FaultKind::InvalidUtf8:
            return {{"status", 200}, {"body_base64", kInvalidUtf8Base64}, {"content_type", "application/json"}};
        case FaultKind::MissingField:
            return {{"status", 200}, {"body", target.missingFieldBody}, {"content_type", target.missingFieldType}};
        case FaultKind::Dropped:
            return {{"status", 200}, {"body", kCutShortBody}, {"content_type", "application/json"}, {"drop", true}};
        case FaultKind::BrokenOff: return {{"break_after", 0}, {"times", 1}};
        case FaultKind::StalledCtrlC: return {{"delay_ms", 600000}};
    }
    return nullptr;
}

std::string requestOf(const std::string& key) {
    if (key == "login") return "POST /j_security_check";
    if (key == "token") return "POST /administration/json-retrieve/infoservice";
    if (key == "soap/certificateservice") return "POST /service/certificateservice";
    const auto slash = key.find('/');
    const std::string family = key.substr(0, slash), rest = key.substr(slash);
    if (family == "download" || family == "routing") return "GET " + rest;
    if (family == "json-data" || family == "json-retrieve" || family == "json-arraydata") return "GET /administration/" + key;
    return "POST /administration/" + key;
}

}  // namespace qvx::test::faults
