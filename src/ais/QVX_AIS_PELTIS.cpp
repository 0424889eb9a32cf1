/*
 * Links Quorvex to the PELTIS practice software. For the report, it reads the KIM addresses from
 * the PELTIS database and the unlocked features from a dBASE table. During a Konnektor change, it
 * installs the certificates and rewrites the KIM client module's settings. configureAIS keeps the
 * KIM service stopped through a StoppedService for its whole run, then runs four steps in a fixed
 * order; each step reports its own failures and returns false without holding back the rest. A
 * client module is found by searching each module's settings file for a Konnektor address:
 * gatherInformation searches for the IP it is given, pointKimClientModuleAt for the LAN address
 * recorded in the Konnektor info. db_ stays null when the constructor could not connect, and
 * database() then throws for every KIM query.
 */
#include "ais/QVX_AIS_PELTIS.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ais/dbf_features.h"
#include "ais/file_replacement.h"
#include "ais/peltis_database.h"
#include "ais/peltis_kim_config.h"
#include "platform/administrator_rights.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/services.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/strings.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

// DISTINCT reads each module directory's settings file once, even when several addresses share
// that module.
constexpr const char* kKimModulesStatement = "SELECT DISTINCT cmpath FROM peltis.kim_clientmodules";
// The join gives every address its module's path, so getKimInfo can keep only the rows of the
// directory found by getKimCMpath.
constexpr const char* kKimAddressesStatement =
    "SELECT kim_address, active, mdn, iccsn, clientmodule, cmpath FROM peltis.kim_addresses k JOIN "
    "peltis.kim_clientmodules c ON k.clientmodule=c.cmid";
// Columns copied into each report entry; renderHTML reads four of them.
constexpr const char* kKimEntryKeys[] = {"kim_address", "active", "mdn", "iccsn", "clientmodule", "cmpath"};
// Matched as a substring of the installed service names; kimService and kimServiceRunning both
// take the first name that contains it.
constexpr const char* kKimServiceMark = "TAVU_KIM_ClientModule";

constexpr const char* kNoKimTables = "[X] Kein Zugriff auf die KIM-relevanten Tabellen der PELTIS-Postgres-Datenbank möglich!";
// A fixed form for messages, whichever module directory the settings actually came from.
constexpr const char* kKimConfigShown = "'.../KIM/ClientModule/conf/cm-config.properties'";

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// " Grund: ..." with the system's words for a refusal, where it has words for it.
std::string because(const std::error_code& refusal) {
    // An empty reason yields an empty suffix, so callers can append the result unconditionally.
    const std::string reason = systemReason(refusal);
    return reason.empty() ? "" : " Grund: " + reason;
}

// Holds the KIM service stopped while the module's certificates and settings change underneath
// it, and starts it again however the work ends: a practice must never be left without KIM. A
// service that did not stop is not started afterwards (it still runs, or its state is unclear):
// the technician is told to restart it by hand, so that it takes up the new settings.
class StoppedService {
public:
    // Held from before the stop, so that a console window closed at any moment starts it again.
    // The stop may take a while and prints nothing itself: the line before it says what happens.
    explicit StoppedService(std::string name) : name_(std::move(name)) {
        // Printed before the stop, since the stop itself shows nothing while it waits.
        printAndLog(yellow(" > Der KIM-Dienst wird angehalten ..."));
        stopped_ = holdAndStop(name_);
        if (stopped_) printAndLog(green("[√] KIM-Dienst wurde gestoppt"));
        else
            printAndLog(red("[X] Der KIM-Dienst '" + name_ +
                            "' konnte nicht gestoppt werden! Die folgenden Schritte laufen trotzdem; bitte starten "
                            "Sie den Dienst danach von Hand neu (Dienste-Verwaltung) und prüfen Sie KIM."));
    }
    // Does nothing for a service it did not stop, so a service whose stop failed is never started
    // from here.
    ~StoppedService() {
        if (!stopped_) return;
        const bool started = startService(name_);
        // Released only once the start was asked for: a window closed before still starts it.
        releaseStoppedService();
        // A destructor must not throw, and the printing is the only part left that can.
        try {
            if (started) printAndLog(green("[√] KIM-Dienst wurde wieder gestartet\n"));
            else
                printAndLog(red("[X] Der KIM-Dienst '" + name_ +
                                "' läuft nicht! Bitte starten Sie ihn von Hand (Dienste-Verwaltung) und prüfen Sie "
                                "danach KIM."));
        } catch (...) {
            // Only a console or log that fails can get here; the service itself was asked already.
        }
    }
    // A copy would start the same service a second time.
    StoppedService(const StoppedService&) = delete;
    StoppedService& operator=(const StoppedService&) = delete;

private:
    // Registers the name before stopping, so a window closed during the stop still starts it
    // again; if the stop fails, the registration is released so nothing starts a service this code
    // did not stop.
    static bool holdAndStop(const std::string& name) {
        holdStoppedService(name);
        const bool stopped = stopService(name);
        if (!stopped) releaseStoppedService();
        return stopped;
    }

    std::string name_;
    bool stopped_ = false;
};

// A file written on the way to its final name, removed again unless the work got that far.
class PendingFile {
public:
    // Only records the path; nothing is written until the caller writes to path().
    explicit PendingFile(fs::path path) : path_(std::move(path)) {}
    // Removes the file on every path out except one that called keep(), including an exception.
    ~PendingFile() {
        if (!kept_) deleteFileIfExists(path_);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    const fs::path& path() const { return path_; }
    // Called only once the file has reached its final place.
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

}  // namespace

// Relative to the current directory, which the constructor also takes as PELTISPATH.
bool PELTIS::checkEnvironment() { return fileExists("peltis.exe"); }

PELTIS::PELTIS() : PELTISPATH(fs::current_path()) {
    if (!checkEnvironment()) throw std::runtime_error(red("[X] Dieses Tool muss im PELTIS-Hauptverzeichnis ausgeführt werden!"));
    // A failed connection leaves db_ null instead of failing the construction; the report and the
    // certificate steps still work.
    try {
        db_ = std::make_unique<PeltisDatabase>();
    } catch (const std::exception&) {
        printAndLog("Error: Konnte keine Verbindung zur Datenbank herstellen!");
    }
}

PELTIS::~PELTIS() = default;

// All KIM queries pass through here, so a null db_ surfaces as std::runtime_error.
// gatherInformation and pointKimClientModuleAt then report it as unreachable tables.
PeltisDatabase& PELTIS::database() {
    if (!db_) throw std::runtime_error("Keine Verbindung zur PELTIS-Datenbank");
    return *db_;
}

// Returns the first module, in query order, whose settings contain the address. If two modules
// mention it, the later one is never seen.
std::optional<std::string> PELTIS::getKimCMpath(const std::string& address) {
    for (const auto& row : database().query(kKimModulesStatement)) {
        const Json& cmpath = row.at("cmpath");
        // A module row without a usable path (a NULL in the database, for instance) is skipped
        // rather than failing the search.
        if (!cmpath.is_string()) continue;
        const fs::path file = kimConfigFile(utf8Path(cmpath.get<std::string>()));
        // A plain text search: the module's settings name the Konnektor in several forms.
        if (fileExists(file) && contains(readKimConfig(file), address)) return cmpath.get<std::string>();
    }
    return std::nullopt;
}

// With no module found, the query still runs but keeps no row, so the result is an empty array and
// database errors still throw.
Json PELTIS::getKimInfo(const std::string& address) {
    const auto cmpath = getKimCMpath(address);
    Json entries = Json::array();
    for (const auto& row : database().query(kKimAddressesStatement)) {
        if (!cmpath || row.at("cmpath") != *cmpath) continue;
        Json entry = Json::object();
        // Values are copied with their database types, which displayText later renders.
        for (const char* key : kKimEntryKeys) entry[key] = row.at(key);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// "kim" is always set, to an empty array on any failure, because renderHTML reads it with at().
AisInfo PELTIS::gatherInformation(const std::string& konnektorIp, const KonnektorInfo&) {
    AisInfo result = Json::object();
    result["install_path"] = utf8Text(PELTISPATH);
    try {
        result["kim"] = getKimInfo(konnektorIp);
    } catch (const KimConfigUnreadable& e) {
        printAndLog(red("[X] Die Datei '" + shown(e.file()) + "' konnte nicht gelesen werden!"));
        result["kim"] = Json::array();
    } catch (const std::exception&) {
        printAndLog(red(kNoKimTables));
        result["kim"] = Json::array();
    }
    return result;
}

// Every key starts at false, so a missing or unreadable table reports nothing as unlocked.
Json PELTIS::getFeatures() {
    const auto noneUnlocked = [] {
        Json features = Json::object();
        for (const char* key : {"epa", "erezept", "eau", "nfdm"}) features[key] = false;
        return features;
    };
    const fs::path table = PELTISPATH / "db" / "FREISCHA.DBF";
    if (!fileExists(table)) {
        printAndLog(
            red("\n[X] AIS-Features konnten nicht abgefragt werden, weil die Datei './db/FREISCHA.DBF' nicht existiert!"));
        return noneUnlocked();
    }
    try {
        // Only rows for the four known keys can set a value. A row {feature "eau", unlocked true}
        // turns eau true; a row for any other feature name is ignored.
        Json features = noneUnlocked();
        for (const auto& row : readFeatureTable(table))
            if (row.unlocked && features.contains(row.feature)) features[row.feature] = true;
        return features;
    } catch (const DbfUnreadable&) {
        printAndLog(red(
            "\n[X] AIS-Features konnten nicht abgefragt werden, weil die Datei './db/FREISCHA.DBF' nicht gelesen werden kann!"));
        return noneUnlocked();
    }
}

namespace {

// Whether the KIM client module's service was seen running: only then is its configuration known
// to be in effect.
bool kimServiceRunning() {
    // The first matching service decides. Any error in listing or querying counts as not running.
    try {
        for (const auto& name : listServices())
            if (contains(name, kKimServiceMark)) return serviceState(name) == ServiceState::Running;
    } catch (const std::exception&) {}
    return false;
}

}  // namespace

Json PELTIS::check() {
    Json results = Json::object();
    // "Geprüft" only means the service is running, so its settings are in effect.
    results["KIM-Konfiguration"] = kimServiceRunning() ? "Geprüft" : "Nicht geprüft";
    const Json features = getFeatures();
    for (const auto& [feature, unlocked] : features.items()) {
        // Locked features are not asked about and do not appear in the results; each unlocked one
        // stores the technician's raw reply.
        if (!unlocked.get<bool>()) continue;
        printAndLog("\nBitte prüfen Sie, ob das Feature '" + feature + "' ordnungsgemäß funktioniert.");
        printAndLog("Nutzen Sie 'j' für Ja, 'n' für Nein oder geben Sie einen Freitext-Kommentar ein:");
        results[feature] = readLine("=> ");
    }
    return results;
}

std::optional<std::string> PELTIS::getClientCertificateName() { return "PELTIS"; }

// Lets listServices' exceptions pass; each caller catches them itself.
std::optional<std::string> PELTIS::kimService() const {
    for (const auto& name : listServices())
        if (contains(name, kKimServiceMark)) return name;
    return std::nullopt;
}

// Returns early when already elevated. Otherwise it lists the service to control and the folders
// to write into, and leaves the decision to the platform function of the same name.
bool PELTIS::administratorRightsMissing() {
    if (runsElevated()) return false;  // the services need not even be listed
    AdministratorWork work;
    try {
        work.service = kimService();
    } catch (const std::exception&) {
        // configureAIS says so itself
    }
    // Only folders that exist are listed; a missing one gets no rights request.
    for (const fs::path& folder : {PELTISPATH / "egk_config" / "Zertifikate", PELTISPATH / "KIM" / "ClientModule" / "conf"})
        if (isDirectory(folder)) work.folders.push_back(folder);
    return qvx::administratorRightsMissing(work);
}

// A failed service lookup marks the run incomplete, but the certificate and settings steps still
// run, without a stop.
bool PELTIS::configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) {
    bool complete = true;
    std::optional<std::string> service;
    try {
        service = kimService();
    } catch (const std::exception&) {
        printAndLog(red("[X] Die installierten Dienste konnten nicht abgefragt werden!"));
        complete = false;
    }
    // Declared before the steps, so it is destroyed at the return, after all of them, which starts
    // the service again.
    std::optional<StoppedService> stoppedKimService;
    if (service) stoppedKimService.emplace(*service);

    // Each step reports its own failures; the ones after it run all the same.
    complete = installServerCertificate(handover.serverCertificateFile) && complete;
    complete = removeTemporaryPem() && complete;
    complete = installClientCertificate(konnektorIp, handover.clientCertificate) && complete;
    complete = pointKimClientModuleAt(konnektorIp, info) && complete;
    return complete;
}

// Paths below the main directory are shown as ".../egk_config/Zertifikate/PELTIS.p12", the
// form the technician knows from the other messages; others in full.
std::string PELTIS::shown(const fs::path& path) const {
    // An empty result (for instance, another drive) or one starting with ".." lies outside
    // PELTISPATH. Example: below C:/PELTIS, C:/PELTIS/KIM/x shows as ".../KIM/x", while C:/Other/x
    // shows in full.
    const fs::path relative = path.lexically_relative(PELTISPATH);
    if (relative.empty() || *relative.begin() == "..") return utf8Text(path);
    std::string text = utf8Text(relative);
    std::replace(text.begin(), text.end(), '\\', '/');  // the program's messages write paths with slashes
    return ".../" + text;
}

// The name is resolved against the working directory for the source, and against the certificate
// folder for the target and for "old_<name>".
bool PELTIS::installCertificate(const fs::path& file, std::error_code& moveRefusal) {
    const fs::path target = PELTISPATH / "egk_config" / "Zertifikate" / file;
    const std::string oldName = "old_" + utf8Text(file);
    // Announced only when there is an old certificate to rename.
    if (fileExists(target)) printAndLog("Altes Zertifikat wird umbenannt -> '" + oldName + "'");
    const ReplacementResult result = replaceKeepingBackup(file, target, target.parent_path() / utf8Path(oldName));
    switch (result.outcome) {
        case Replacement::Done: return true;
        case Replacement::BackupFailed:
            printAndLog(red("[X] Die Datei '" + shown(target) + "' konnte nicht in '" + oldName + "' umbenannt werden!" +
                            because(result.refusal)));
            return false;
        case Replacement::MoveFailed:
            // Only the refusal is handed back; the caller prints the line that names the new file.
            moveRefusal = result.refusal;
            if (fileExists(target)) printAndLog("Altes Zertifikat wiederhergestellt -> '" + utf8Text(file) + "'");
            return false;
        // The old certificate sits under its old_ name and could not be put back, so the
        // technician must rename it.
        case Replacement::RestoreFailed:
            moveRefusal = result.refusal;
            printAndLog(red("[X] Das alte Zertifikat liegt jetzt unter '" + shown(target.parent_path() / utf8Path(oldName)) +
                            "'! Bitte benennen Sie es von Hand in '" + utf8Text(file) + "' um."));
            return false;
    }
    // Reached only for an outcome outside the four above.
    return false;
}

bool PELTIS::installServerCertificate(const std::string& file) {
    const fs::path folder = PELTISPATH / "egk_config" / "Zertifikate";
    std::error_code refusal;
    // Checked first, so a missing new certificate never costs the practice its old one.
    if (fileExists(utf8Path(file)) && isDirectory(folder) && installCertificate(utf8Path(file), refusal)) {
        printAndLog(green("[√] .pem-Zertifikat kopiert -> '.../egk_config/Zertifikate/" + file + "'"));
        return true;
    }
    printAndLog(red("[X] Das Server-Zertifikat '" + file + "' konnte nicht nach '.../egk_config/Zertifikate' kopiert werden!" +
                    because(refusal)));
    return false;
}

bool PELTIS::removeTemporaryPem() {
    // An absent file counts as done, so repeated runs succeed.
    const fs::path temporaryPem = PELTISPATH / "egk_config" / "Zertifikate" / "PELTIS.pem";
    if (!fileExists(temporaryPem)) return true;
    std::error_code ec;
    fs::remove(temporaryPem, ec);
    if (ec) {
        printAndLog(red("[X] Die Datei '" + shown(temporaryPem) + "' konnte nicht gelöscht werden!" + because(ec)));
        return false;
    }
    printAndLog(green("[√] Temporäre Datei 'PELTIS.pem' gelöscht."));
    return true;
}

bool PELTIS::installClientCertificate(const std::string& konnektorIp, const std::optional<CertificateHandover>& certificate) {
    // The technician chose to keep the certificate there: nothing to install.
    if (!certificate || !fileExists("PELTIS.p12")) {
        printAndLog(
            yellow("Es wurde keine .p12-Datei in PELTIS hinzugefügt, da die Erstellung eines "
                   "Clientsystem-Zertifikats übersprungen wurde."));
        return true;
    }
    std::error_code refusal;
    const bool installed = isDirectory(PELTISPATH / "egk_config" / "Zertifikate") && installCertificate("PELTIS.p12", refusal);
    if (installed) printAndLog(green("[√] .p12-Zertifikat kopiert -> '.../egk_config/Zertifikate/PELTIS.p12'"));
    else
        printAndLog(
            red("[X] Das Clientsystem-Zertifikat 'PELTIS.p12' konnte nicht nach '.../egk_config/Zertifikate' kopiert werden!" +
                because(refusal)));
    printAndLog({"\n-----", yellow("Nächste Schritte"), "-----"});
    printAndLog(
        "Richten Sie nun den Konnektor in PELTIS ein.\nPassen Sie hier lediglich die folgende IP Adresse und das "
        "Zertifikat-Passwort an und fragen Sie die Konfiguration ab.");
    printAndLog(" > IP-Adresse: " + konnektorIp);
    // The bundle stayed in the working directory; the technician still needs it and its passphrase.
    if (!installed)
        printAndLog(yellow(" > Clientsystem-Zertifikat: '" + utf8Text(PELTISPATH / "PELTIS.p12") +
                           "' (bitte von Hand nach '.../egk_config/Zertifikate' kopieren)"));
    // The passphrase goes through printConsoleOnly, unlike the surrounding lines, which go through
    // printAndLog.
    printAndLog({" > Clientsystem-Zertifikat-Passwort:"}, " ");
    printConsoleOnly(certificate->passphrase);
    printAndLog(yellow("Bewahren Sie dieses Passwort an einem sicheren Ort auf!"));
    reportRefusedCertificate(*certificate);
    printAndLog("----------------------------\n");
    // A certificate that was installed but carries a refused file still makes the step report
    // false.
    return installed && !certificate->refusedFile;
}

bool PELTIS::pointKimClientModuleAt(const std::string& konnektorIp, const KonnektorInfo& info) {
    std::optional<std::string> cmpath;
    try {
        // The client module's settings still name the old Konnektor.
        cmpath = getKimCMpath(info.at(record::lanwanservice).at(field::anlwLanIpAddress).get<std::string>());
    } catch (const KimConfigUnreadable& e) {
        printAndLog(red("[X] Die Datei '" + shown(e.file()) + "' konnte nicht gelesen werden!"));
        return false;
    } catch (const std::exception&) {
        printAndLog(red(kNoKimTables));
        return false;
    }
    // A practice without a KIM client module for this Konnektor: said so, nothing to point.
    if (!cmpath || !fileExists(kimConfigFile(utf8Path(*cmpath)))) {
        printAndLog(std::string("ACHTUNG: KIM-Konfigurationsdatei (") + kKimConfigShown + ") existiert nicht!");
        return true;
    }
    if (rewriteKimConfig(kimConfigFile(utf8Path(*cmpath)), konnektorIp)) {
        printAndLog(green(std::string("\n[√] KIM-Konfigurationsdatei (") + kKimConfigShown + ") wurde angepasst!"));
        return true;
    }
    printAndLog(red(std::string("[X] Die KIM-Konfigurationsdatei (") + kKimConfigShown + ") konnte nicht angepasst werden!"));
    return false;
}

bool PELTIS::rewriteKimConfig(const fs::path& file, const std::string& konnektorIp) {
    std::string rewritten;
    try {
        // The new text is built completely before anything is written, so an unreadable file
        // leaves everything untouched.
        rewritten = pointKimConfigAt(readKimConfig(file), konnektorIp);
    } catch (const std::exception&) {
        printAndLog(red("[X] Die Datei '" + shown(file) + "' konnte nicht gelesen werden!"));
        return false;
    }
    fs::path temporaryName = file;
    temporaryName += ".temp";
    // Every return below removes the temporary file through this guard, except after a completed
    // replacement.
    PendingFile temporary(temporaryName);
    try {
        writeFileAtomically(temporary.path(), rewritten);
    } catch (const std::exception& e) {
        // Only FileNotWritten carries the system's refusal; any other exception gets the line
        // without a reason.
        const auto* notWritten = dynamic_cast<const FileNotWritten*>(&e);
        printAndLog(red("[X] Die Datei '" + shown(temporary.path()) + "' konnte nicht geschrieben werden!" +
                        (notWritten ? because(notWritten->refusal()) : "")));
        return false;
    }
    // The backup has one fixed place, whichever module directory the settings came from.
    const fs::path backup = PELTISPATH / "KIM" / "ClientModule" / "conf" / "old_cm-config.properties";
    const ReplacementResult result = replaceKeepingBackup(temporary.path(), file, backup);
    switch (result.outcome) {
        // keep() stops the guard's cleanup only for the one outcome where the replacement
        // completed.
        case Replacement::Done: temporary.keep(); return true;
        case Replacement::BackupFailed:
            printAndLog(red("[X] Die Datei '" + shown(file) + "' konnte nicht nach '" + shown(backup) + "' verschoben werden!" +
                            because(result.refusal)));
            return false;
        case Replacement::MoveFailed:
            printAndLog(red("[X] Die Datei '" + shown(temporary.path()) + "' konnte nicht nach '" + shown(file) +
                            "' verschoben werden!" + because(result.refusal)));
            return false;
        case Replacement::RestoreFailed:
            printAndLog(red("[X] Die bisherige KIM-Konfiguration liegt jetzt unter '" + shown(backup) +
                            "'! Bitte kopieren Sie sie von Hand nach '" + shown(file) + "'."));
            return false;
    }
    return false;
}

// With no KIM entries, the card has only its heading.
std::string PELTIS::renderHTML(const AisInfo& aisInfo) {
    std::string html = "<div class='bigcard'><h2>KIM</h2>";
    const Json& kim = aisInfo.at("kim");
    if (!kim.empty()) {
        html += "<h3>KIM Mail-Adressen</h3>";
        const auto item = [](const char* label, const Json& value) {
            // Database text is escaped before it goes into the markup.
            return std::string("<li><b>") + label + ":</b> " + escapeHtml(displayText(value)) + "</li>";
        };
        for (const auto& entry : kim) {
            html += "<ul>";
            html += item("Adresse", entry.at("kim_address"));
            html += item("Aktiv", entry.at("active"));
            html += item("MDN", entry.at("mdn"));
            html += item("ICCSN", entry.at("iccsn"));
            html += "</ul>";
        }
        // Shown once below all entries, only when there is at least one address.
        html += "<span class=''><b>Hinweis:</b> Bitte deregistrieren Sie alle Adressen vor dem Konnektorwechsel!</span>";
    }
    html += "</div>";
    return html;
}

}  // namespace qvx
