/*
 * Integration tests of the PELTIS adapter, which the AIS dispatcher picks when the working
 * directory holds peltis.exe. They cover its typing of database values, its lookup of KIM
 * addresses through PostgreSQL tables and client-module settings files, configureAIS() swapping
 * certificates and KIM settings while the KIM service is stopped and restarted through systemctl,
 * its feature questions read from a dBASE table, and its HTML section. Tests that need PostgreSQL
 * use the shared server and skip without it; the others point libpq at an empty socket directory
 * through NoDatabase. A scripted systemctl placed alone on PATH answers and records every call,
 * and each adapter is built inside console() so that its constructor output is captured too.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "konnektor/client_certificates.h"

#include <cmath>
#include <functional>
#include <map>

#include "ais/QVX_AIS_Dispatcher.h"
#include "ais/QVX_AIS_PELTIS.h"
#include "ais/peltis_database.h"
#include "captured_console.h"
#include "feature_table.h"
#include "other_drive.h"
#include "postgres_server.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "stand_in_systemctl.h"
#include "temp_dir.h"

namespace qvx {
namespace {

// The bundle made in this run as the set-up hands it to the adapter; none without a passphrase.
std::optional<CertificateHandover> handedOver(const std::optional<std::string>& passphrase) {
    // Without a passphrase there is no bundle to hand over; with one, the second member of the
    // handover stays empty.
    if (!passphrase) return std::nullopt;
    return CertificateHandover{*passphrase, std::nullopt};
}

namespace fs = std::filesystem;
using test::FeatureRecord;
using test::InTempDir;
using test::ScopedEnv;
using test::typeAhead;
// A lambda rather than a using-declaration, so that console(f) forwards any callable to
// test::capturedConsole.
constexpr auto console = [](auto&& f) { return test::capturedConsole(f); };
using test::StandInSystemctl;
using test::TempDir;

constexpr const char* kNoKimTables = "[X] Kein Zugriff auf die KIM-relevanten Tabellen der PELTIS-Postgres-Datenbank möglich!";
constexpr const char* kKimService = "TAVU_KIM_ClientModule.service";
// The first service whose name holds the mark in exactly this spelling is the KIM service.
const std::vector<std::string> kUnits = {
    "cron.service                            loaded active running Regular background program processing daemon",
    "tavu_kim_clientmodule_alt.service       loaded inactive dead  alter Dienst",
    "TAVU_KIM_ClientModule.service           loaded active running TAVU KIM Clientmodul",
    "TAVU_KIM_ClientModule_Backup.service    loaded active running TAVU KIM Clientmodul (Reserve)",
};

// Stopped, asked, started, asked: the service manager's own word on the state counts.
const std::vector<std::string> kStoppedAndStarted = {
    "list-units --type=service --all --plain --no-legend", std::string("stop ") + kKimService,
    std::string("is-active ") + kKimService, std::string("start ") + kKimService, std::string("is-active ") + kKimService};

// Appends a newline after every text, so an empty text becomes an empty line and an empty list
// gives "".
std::string lines(std::initializer_list<std::string> texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\n";
    return out;
}

// libpq pointed at a socket directory where no server listens: no connection, at once.
class NoDatabase {
public:
    // With PGHOST set to a directory, libpq looks for a Unix socket there, and this temporary
    // directory never has one.
    NoDatabase() : env_({{"PGHOST", dir_.path().string()}, {"PGPORT", "5432"}}) {}

private:
    // Declared before env_, so the directory exists when PGHOST is set; in reverse destruction the
    // environment is restored before the directory is removed.
    TempDir dir_;
    ScopedEnv env_;
};

// A working directory that is the practice software's main directory.
class PeltisDirectory : public InTempDir {
public:
    // The temporary directory is the working directory, and an empty peltis.exe in it is enough to
    // make it the main directory.
    PeltisDirectory() { write("peltis.exe", ""); }
    // Creates the parent directories first, so nested settings paths can be written in one call.
    void file(const fs::path& relative, const std::string& content) const {
        fs::create_directories((path() / relative).parent_path());
        test::writeFile(path() / relative, content);
    }
    std::string text(const fs::path& relative) const { return test::readFile(path() / relative); }
};

// The constructor prints, for example the database error, so it runs inside console(); that output
// is handed back through shown when a pointer is given.
std::unique_ptr<PELTIS> adapter(std::string* shown = nullptr) {
    std::unique_ptr<PELTIS> peltis;
    const std::string out = console([&] { peltis = std::make_unique<PELTIS>(); });
    if (shown) *shown = out;
    return peltis;
}

// PELTIS is the first of at least two choices. Outside a main directory checkEnvironment() is
// false, and the constructor throws a runtime_error whose text is the red message.
TEST(PeltisAdapter, ChosenFirstAndOnlyInItsMainDirectory) {
    ASSERT_GE(AIS_CHOICES().size(), 2u);
    EXPECT_STREQ(AIS_CHOICES().front().FRIENDLY_NAME, "TAVU PELTIS");
    InTempDir elsewhere;
    EXPECT_FALSE(PELTIS::checkEnvironment());
    try {
        PELTIS peltis;
        FAIL() << "expected a refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), red("[X] Dieses Tool muss im PELTIS-Hauptverzeichnis ausgeführt werden!"));
    }

    // Once peltis.exe exists, the dispatcher chooses PELTIS, and the adapter is built even without
    // a database, printing only one error line.
    elsewhere.write("peltis.exe", "");
    NoDatabase noDatabase;
    std::string shown;
    console([&] {
        AIS_Dispatcher dispatcher;
        EXPECT_EQ(dispatcher.getAISname(), "TAVU PELTIS");
        EXPECT_EQ(dispatcher.getClientCertificateName(), "PELTIS");
    });
    const auto peltis = adapter(&shown);
    EXPECT_EQ(shown, "Error: Konnte keine Verbindung zur Datenbank herstellen!\n");
    EXPECT_EQ(peltis->PELTISPATH, fs::current_path());
    // without a database the KIM part is empty, the rest is there
    const std::string gathered = console([&] {
        // The record is a JSON object, so gatherInformation() can add its keys to it.
        KonnektorInfo info = Json::object();
        // Without a database gatherInformation() still returns install_path, with an empty kim
        // array, and prints the red no-tables line instead of failing.
        EXPECT_EQ(peltis->gatherInformation("10.0.0.1", info).dump(),
                  Json({{"install_path", fs::current_path().string()}, {"kim", Json::array()}}).dump());
    });
    EXPECT_EQ(gathered, red(kNoKimTables) + "\n");
}

// typedValue() chooses the JSON type from the column's type OID, not from the text: bool from
// "t"/"f", the integer OIDs as integers including 64-bit, float and numeric as doubles, and all
// others as strings.
TEST(PeltisDatabaseValues, TypedAfterTheirColumn) {
    // PostgreSQL's type OIDs
    constexpr unsigned int kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
                           kVarchar = 1043, kDate = 1082, kNumeric = 1700;
    struct Case {
        unsigned int oid;
        const char* text;
        Json expected;
    };
    // Two rows show the rule: "0049" under text stays a string with its leading zeros, and a
    // numeric value too large for a 64-bit integer still arrives as a double.
    const Case cases[] = {
        {kBool, "t", true},
        {kBool, "f", false},
        {kInt2, "-7", -7},
        {kInt4, "2147483647", 2147483647},
        {kInt8, "4915112345678", 4915112345678LL},
        {kFloat4, "1.5", 1.5},
        {kFloat8, "-2.25e-3", -0.00225},
        {kNumeric, "12.50", 12.5},
        {kNumeric, "80276883110000118001", 80276883110000118001.0},
        {kText, "0049", "0049"},
        {kVarchar, "Müller & Söhne", "Müller & Söhne"},
        {kDate, "2024-03-03", "2024-03-03"},
    };
    for (const auto& c : cases) EXPECT_EQ(typedValue(c.oid, c.text), c.expected) << c.oid << " " << c.text;
    // The NaN numeric must come back as a float holding NaN, which EXPECT_EQ cannot compare, so it
    // is checked separately; "-Infinity" becomes negative infinity.
    const Json notANumber = typedValue(kNumeric, "NaN");
    ASSERT_TRUE(notANumber.is_number_float());
    EXPECT_TRUE(std::isnan(notANumber.get<double>()));
    EXPECT_EQ(typedValue(kFloat8, "-Infinity"), -INFINITY);
}

// The KIM tables: module 1 and 2 with settings files, module 3 without, module 4 without a
// directory at all.
void fillKimTables(const test::PostgresServer& db, const fs::path& work) {
    // Both tables are emptied, so the shared server holds only these rows for the test that
    // follows.
    db.execute("DELETE FROM peltis.kim_addresses; DELETE FROM peltis.kim_clientmodules;");
    // Modules 1 to 3 point at directories under the work path, and module 4 has a NULL path.
    db.execute("INSERT INTO peltis.kim_clientmodules VALUES (1, '" + (work / "KIM-Modul-A").string() + "'), (2, '" +
               (work / "KIM-Modul-B").string() + "'), (3, '" + (work / "KIM-Modul-C").string() + "'), (4, NULL);");
    // The columns are address, active, mdn, iccsn and module id. Module 1 owns two addresses,
    // inserted in the order the lookup must return them.
    db.execute(
        "INSERT INTO peltis.kim_addresses VALUES"
        " ('praxis.mueller@arzt.kim.telematik', true, 4915112345678, NULL, 1),"
        " ('b.meier@zahnarzt.kim.telematik', false, NULL, '80276883110000118002', 2),"
        " ('empfang.mueller@arzt.kim.telematik', false, NULL, '80276883110000118001', 1),"
        " ('labor@arzt.kim.telematik', true, 42, 'x', 3);");
}

// getKimCMpath() returns the first module whose settings file contains the address as plain text,
// and getKimInfo() returns that module's addresses in table order. An address that no readable
// settings file contains gives no module and no addresses.
TEST(PeltisKim, AddressesOfTheModuleWhoseSettingsNameTheKonnektor) {
    test::PostgresServer* db = test::sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    const ScopedEnv env(db->clientEnvironment());
    PeltisDirectory work;
    // The settings escape ':' with a backslash, as properties files do, and module B's file ends
    // its line in CR LF.
    work.file("KIM-Modul-A/conf/cm-config.properties", "# Zentrale Müller\nKONNEKTOR_URI=https\\://10.0.0.10/connector.sds\n");
    work.file("KIM-Modul-B/conf/cm-config.properties", "NTP_SERVER_ADDRESS=10.0.0.2\r\n");
    fillKimTables(*db, work.path());
    const auto peltis = adapter();
    const std::string moduleA = (work.path() / "KIM-Modul-A").string();
    const std::string moduleB = (work.path() / "KIM-Modul-B").string();

    struct Case {
        const char* address;
        std::optional<std::string> module;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        // a plain text search: 10.0.0.1 is found in 10.0.0.10
        {"10.0.0.1", moduleA, {"praxis.mueller@arzt.kim.telematik", "empfang.mueller@arzt.kim.telematik"}},
        {"10.0.0.2", moduleB, {"b.meier@zahnarzt.kim.telematik"}},
        {"10.0.0.3", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peltis->getKimCMpath(c.address), c.module) << c.address;
        std::vector<std::string> found;
        for (const auto& entry : peltis->getKimInfo(c.address)) found.push_back(entry.at("kim_address"));
        EXPECT_EQ(found, c.addresses) << c.address;
    }

    KonnektorInfo info = Json::object();
    // The kim entries keep the column order and gain a cmpath; the whole result is compared as a
    // dump, and nothing may be printed.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(peltis->gatherInformation("10.0.0.1", info).dump(),
                            R"({"install_path":")" + work.path().string() +
                                R"(","kim":[{"kim_address":"praxis.mueller@arzt.kim.telematik","active":true,)"
                                R"("mdn":4915112345678,"iccsn":null,"clientmodule":1,"cmpath":")" +
                                moduleA +
                                R"("},)"
                                R"({"kim_address":"empfang.mueller@arzt.kim.telematik","active":false,"mdn":null,)"
                                R"("iccsn":"80276883110000118001","clientmodule":1,"cmpath":")" +
                                moduleA + R"("}]})");
              }),
              "");

    // settings that are no UTF-8, or tables that cannot be read, leave the KIM part empty
    work.file("KIM-Modul-C/conf/cm-config.properties",
              "NTP_SERVER_ADDRESS=10.0.0.3 # Gr\xFC\xDF"
              "e\n");
    // Module C's settings now hold bytes that are not UTF-8. An address that neither A nor B
    // contains makes the lookup read that file, and the lookup throws.
    EXPECT_THROW(peltis->getKimCMpath("10.0.0.9"), std::runtime_error);
    // gatherInformation() catches the same failure, prints the red no-tables line and leaves kim
    // empty.
    EXPECT_EQ(console([&] { EXPECT_EQ(peltis->gatherInformation("10.0.0.9", info)["kim"], Json::array()); }),
              red(kNoKimTables) + "\n");
    // Renaming the table makes the address query fail. The table is renamed back at once because
    // the server is shared with later tests.
    db->execute("ALTER TABLE peltis.kim_addresses RENAME TO kim_adressen;");
    const std::string failed = console([&] { EXPECT_EQ(peltis->gatherInformation("10.0.0.2", info)["kim"], Json::array()); });
    db->execute("ALTER TABLE peltis.kim_adressen RENAME TO kim_addresses;");
    EXPECT_EQ(failed, red(kNoKimTables) + "\n");
}

// The practice before the swap: old certificates in egk_config/Zertifikate, the KIM client module
// in a directory of its own whose settings name the old Konnektor, the backup place of the
// settings in KIM/ClientModule/conf, and the certificates made for the new Konnektor.
void layOutPractice(const PeltisDirectory& work, const std::string& settings) {
    // The new certificates lie in the main directory. The old ones lie in egk_config/Zertifikate,
    // together with an older backup and a temporary PELTIS.pem. KIM/ClientModule/conf is created
    // empty as the backup place, and the live settings go under "KIM Modul 2".
    work.file("server_cert.pem", "NEUES SERVER-ZERTIFIKAT");
    work.file("PELTIS.p12", "NEUES BUNDLE");
    work.file("egk_config/Zertifikate/server_cert.pem", "ALTES SERVER-ZERTIFIKAT");
    work.file("egk_config/Zertifikate/old_server_cert.pem", "VORLETZTES SERVER-ZERTIFIKAT");
    work.file("egk_config/Zertifikate/PELTIS.p12", "ALTES BUNDLE");
    work.file("egk_config/Zertifikate/PELTIS.pem", "TEMPORAER");
    fs::create_directories(work.path() / "KIM/ClientModule/conf");
    work.file("KIM Modul 2/conf/cm-config.properties", settings);
}

// Module 1 is the backup place, and module 2 holds the settings that name the old Konnektor.
void registerModule(const test::PostgresServer& db, const fs::path& work) {
    db.execute(
        "DELETE FROM peltis.kim_addresses; DELETE FROM peltis.kim_clientmodules;"
        "INSERT INTO peltis.kim_clientmodules VALUES (1, '" +
        (work / "KIM/ClientModule").string() + "'), (2, '" + (work / "KIM Modul 2").string() + "');");
}

// The record's LAN address is the address searched for in the settings files; a non-string such as
// false makes that lookup fail.
KonnektorInfo recordWithLanAddress(const Json& address) { return Json{{"lanwanservice", {{"ANLW_LAN_IP_ADDRESS", address}}}}; }

// Announced before the stop, which may take a while and says nothing itself.
std::string kimServiceStopping() { return yellow(" > Der KIM-Dienst wird angehalten ...") + "\n"; }
std::string kimServiceStopped() { return kimServiceStopping() + green("[√] KIM-Dienst wurde gestoppt") + "\n"; }
// The green text already ends in a newline, so an empty line follows the success line.
std::string kimServiceStarted() { return green("[√] KIM-Dienst wurde wieder gestartet\n") + "\n"; }
// `bundleLeftAt`: where the bundle stayed when it could not be moved into the certificate folder.
std::string nextSteps(const std::string& ip, const std::string& passphrase,
                      const std::optional<fs::path>& bundleLeftAt = std::nullopt) {
    // The bundle line is added only when the bundle had to stay outside the certificate folder,
    // and it sits between the IP line and the passphrase.
    const std::string bundle = bundleLeftAt ? yellow(" > Clientsystem-Zertifikat: '" + bundleLeftAt->string() +
                                                     "' (bitte von Hand nach '.../egk_config/Zertifikate' kopieren)") +
                                                  "\n"
                                            : "";
    return "\n----- " + yellow("Nächste Schritte") + " -----\n" +
           lines({"Richten Sie nun den Konnektor in PELTIS ein.\nPassen Sie hier lediglich die folgende IP Adresse und "
                  "das Zertifikat-Passwort an und fragen Sie die Konfiguration ab.",
                  " > IP-Adresse: " + ip}) +
           bundle +
           lines({" > Clientsystem-Zertifikat-Passwort: " + passphrase,
                  yellow("Bewahren Sie dieses Passwort an einem sicheren Ort auf!"), "----------------------------\n"});
}
const std::string kSettingsRewritten =
    green("\n[√] KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') wurde angepasst!") + "\n";
const std::string kServerCertificateMissing =
    red("[X] Das Server-Zertifikat 'server_cert.pem' konnte nicht nach '.../egk_config/Zertifikate' kopiert werden!") + "\n";

// The full swap runs in order: stop the KIM service; rename the old pem to old_server_cert.pem,
// replacing the earlier backup, and move the new pem in; delete PELTIS.pem; do the same for the
// bundle; show the next steps; rewrite the settings; start the service again.
TEST(PeltisConfigure, InstallsBothCertificatesAndPointsTheKimModuleAtTheNewKonnektor) {
    test::PostgresServer* db = test::sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    StandInSystemctl systemctl(kUnits);
    const ScopedEnv env(db->clientEnvironment());
    // PATH holds only the systemctl fixture's directory, so every systemctl call reaches it.
    const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
    PeltisDirectory work;
    const std::string settings =
        "# Konnektor für Praxis Müller\n"
        "KONNEKTOR_URI=https\\://192.168.178.10/connector.sds\r\n"
        "KONNEKTOR_URI_ALT=https\\://192.168.178.10/alt\n"
        "#LDAP_URL=ldaps\\://192.168.178.10\\:636\n"
        "  NTP_SERVER_ADDRESS=192.168.178.10\n"
        "NTP_SERVER_ADDRESS=192.168.178.10\n"
        "\n"
        "NTP_SERVER_ADDRESS=192.168.178.11\r"
        "SMTP_PORT=465";
    layOutPractice(work, settings);
    registerModule(*db, work.path());
    const auto peltis = adapter();
    KonnektorInfo info = recordWithLanAddress("192.168.178.10");

    const std::string shown = console([&] {
        (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, handedOver("Geheim-7xQ!")});
    });

    EXPECT_EQ(shown, kimServiceStopped() + "Altes Zertifikat wird umbenannt -> 'old_server_cert.pem'\n" +
                         green("[√] .pem-Zertifikat kopiert -> '.../egk_config/Zertifikate/server_cert.pem'") + "\n" +
                         green("[√] Temporäre Datei 'PELTIS.pem' gelöscht.") + "\n" +
                         "Altes Zertifikat wird umbenannt -> 'old_PELTIS.p12'\n" +
                         green("[√] .p12-Zertifikat kopiert -> '.../egk_config/Zertifikate/PELTIS.p12'") + "\n" +
                         nextSteps("10.1.2.3", "Geheim-7xQ!") + kSettingsRewritten + kimServiceStarted());
    // only the first matching service, stopped and started again
    EXPECT_EQ(systemctl.calls(), kStoppedAndStarted);
    // The passphrase is shown on the console, but the log keeps the same line with the passphrase
    // cut off.
    const std::string log = work.read(kLogFile);
    EXPECT_EQ(log.find("Geheim-7xQ!"), std::string::npos);
    EXPECT_NE(log.find(" > Clientsystem-Zertifikat-Passwort:\n"), std::string::npos);

    EXPECT_EQ(work.text("egk_config/Zertifikate/server_cert.pem"), "NEUES SERVER-ZERTIFIKAT");
    EXPECT_EQ(work.text("egk_config/Zertifikate/old_server_cert.pem"), "ALTES SERVER-ZERTIFIKAT");
    EXPECT_EQ(work.text("egk_config/Zertifikate/PELTIS.p12"), "NEUES BUNDLE");
    EXPECT_EQ(work.text("egk_config/Zertifikate/old_PELTIS.p12"), "ALTES BUNDLE");
    // The new files are moved rather than copied, and the rewrite leaves no .temp file behind.
    for (const char* gone :
         {"egk_config/Zertifikate/PELTIS.pem", "server_cert.pem", "PELTIS.p12", "KIM Modul 2/conf/cm-config.properties.temp"})
        EXPECT_FALSE(work.exists(gone)) << gone;

    // a line beginning with a key becomes that key's entry; commented, indented and other lines
    // stay, a missing key is not added; every line ends in CR LF
    EXPECT_EQ(work.text("KIM Modul 2/conf/cm-config.properties"),
              "# Konnektor für Praxis Müller\r\n"
              "KONNEKTOR_URI=https\\://10.1.2.3/connector.sds\r\n"
              "KONNEKTOR_URI=https\\://10.1.2.3/connector.sds\r\n"
              "#LDAP_URL=ldaps\\://192.168.178.10\\:636\r\n"
              "  NTP_SERVER_ADDRESS=192.168.178.10\r\n"
              "NTP_SERVER_ADDRESS=10.1.2.3\r\n"
              "\r\n"
              "NTP_SERVER_ADDRESS=10.1.2.3\r\n"
              "SMTP_PORT=465\r\n");
    // the old settings are kept at the one fixed place, whichever module they came from
    EXPECT_EQ(work.text("KIM/ClientModule/conf/old_cm-config.properties"), settings);

    // In the second run the record's LAN address is the one now in the file. LDAP_URL is rewritten
    // to the ldaps form with escaped colons and port 636, and the backup is replaced by this file.
    const std::string ldap = "LDAP_URL=old\nNTP_SERVER_ADDRESS=10.1.2.3\n";
    work.file("KIM Modul 2/conf/cm-config.properties", ldap);
    work.file("server_cert.pem", "NOCH EIN ZERTIFIKAT");
    info = recordWithLanAddress("10.1.2.3");
    // Without a passphrase no bundle is handed over; only the settings are checked afterwards.
    console([&] { (void)peltis->configureAIS("10.1.2.4", info, AisHandover{kServerCertificateFile, std::nullopt}); });
    EXPECT_EQ(work.text("KIM Modul 2/conf/cm-config.properties"),
              "LDAP_URL=ldaps\\://10.1.2.4\\:636\r\nNTP_SERVER_ADDRESS=10.1.2.4\r\n");
    EXPECT_EQ(work.text("KIM/ClientModule/conf/old_cm-config.properties"), ldap);
}

// Stands in an expected text for the working directory, which each case makes afresh.
constexpr const char* kWorkMark = "{work}";

// Whatever goes wrong after the KIM service was stopped, it is started again and every later step
// still runs.
TEST(PeltisConfigure, KimServiceComesBackWhateverFails) {
    // Each case gets its own systemctl fixture, directory and table rows. Its change is applied
    // after the layout and before the adapter is built.
    test::PostgresServer* db = test::sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    const std::string settings = "NTP_SERVER_ADDRESS=192.168.178.10\n";
    struct Case {
        const char* name;
        std::function<void(const PeltisDirectory&)> change;
        bool databaseUp;
        Json lanAddress;
        std::optional<std::string> passphrase;
        std::string expected;
        std::function<void(const PeltisDirectory&)> verify;
    };
    const std::string p12Skipped =
        yellow(
            "Es wurde keine .p12-Datei in PELTIS hinzugefügt, da die Erstellung eines Clientsystem-Zertifikats "
            "übersprungen wurde.") +
        "\n";
    // The first case lacks the new pem, so the old certificate stays, and lacks a passphrase, so
    // the bundle is skipped and stays in the main directory. Its false LAN address makes the KIM
    // lookup fail, and the settings stay as they were.
    const Case cases[] = {
        {"no new server certificate, no passphrase, no LAN address in the record",
         [](const PeltisDirectory& w) { fs::remove(w.path() / "server_cert.pem"); }, true, false, std::nullopt,
         kimServiceStopped() + kServerCertificateMissing + green("[√] Temporäre Datei 'PELTIS.pem' gelöscht.") + "\n" +
             p12Skipped + red(kNoKimTables) + "\n" + kimServiceStarted(),
         [&](const PeltisDirectory& w) {
             EXPECT_EQ(w.text("egk_config/Zertifikate/server_cert.pem"), "ALTES SERVER-ZERTIFIKAT");
             EXPECT_EQ(w.text("egk_config/Zertifikate/PELTIS.p12"), "ALTES BUNDLE");
             EXPECT_EQ(w.text("PELTIS.p12"), "NEUES BUNDLE");
             EXPECT_EQ(w.text("KIM Modul 2/conf/cm-config.properties"), settings);
         }},
        {"no certificate folder, settings naming another Konnektor",
         [](const PeltisDirectory& w) { fs::remove_all(w.path() / "egk_config"); }, true, "192.168.178.99", "pw-1",
         kimServiceStopped() + kServerCertificateMissing +
             red("[X] Das Clientsystem-Zertifikat 'PELTIS.p12' konnte nicht nach '.../egk_config/Zertifikate' kopiert "
                 "werden!") +
             "\n" + nextSteps("10.1.2.3", "pw-1", fs::path(kWorkMark) / "PELTIS.p12") +
             "ACHTUNG: KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') existiert nicht!\n" +
             kimServiceStarted(),
         [&](const PeltisDirectory& w) {
             EXPECT_EQ(w.text("server_cert.pem"), "NEUES SERVER-ZERTIFIKAT");
             EXPECT_EQ(w.text("PELTIS.p12"), "NEUES BUNDLE");
         }},
        {"no database", [](const PeltisDirectory&) {}, false, "192.168.178.10", std::nullopt,
         kimServiceStopped() + "Altes Zertifikat wird umbenannt -> 'old_server_cert.pem'\n" +
             green("[√] .pem-Zertifikat kopiert -> '.../egk_config/Zertifikate/server_cert.pem'") + "\n" +
             green("[√] Temporäre Datei 'PELTIS.pem' gelöscht.") + "\n" + p12Skipped + red(kNoKimTables) + "\n" +
             kimServiceStarted(),
         [&](const PeltisDirectory& w) {
             EXPECT_EQ(w.text("egk_config/Zertifikate/server_cert.pem"), "NEUES SERVER-ZERTIFIKAT");
             EXPECT_EQ(w.text("KIM Modul 2/conf/cm-config.properties"), settings);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSystemctl systemctl(kUnits);
        const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
        const ScopedEnv env(db->clientEnvironment());
        // Emplaced only in the no-database case and after env, so its PGHOST overrides the
        // server's; as the later object, it is also destroyed first.
        std::optional<NoDatabase> noDatabase;
        if (!c.databaseUp) noDatabase.emplace();
        PeltisDirectory work;
        layOutPractice(work, settings);
        registerModule(*db, work.path());
        c.change(work);
        const auto peltis = adapter();
        KonnektorInfo info = recordWithLanAddress(c.lanAddress);
        std::string expected = c.expected;
        // Only the first mark is replaced, which is enough since each expected text holds at most
        // one.
        if (const auto mark = expected.find(kWorkMark); mark != std::string::npos)
            expected.replace(mark, std::string(kWorkMark).size(), work.path().string());
        EXPECT_EQ(console([&] {
                      (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, handedOver(c.passphrase)});
                  }),
                  expected);
        // Every case, whatever failed, stops and restarts the KIM service exactly once.
        EXPECT_EQ(systemctl.calls(), kStoppedAndStarted);
        c.verify(work);
    }

    // a module's settings that cannot be rewritten: the backup place is missing
    StandInSystemctl systemctl(kUnits);
    const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
    const ScopedEnv env(db->clientEnvironment());
    PeltisDirectory work;
    layOutPractice(work, settings);
    registerModule(*db, work.path());
    // Removing KIM makes the move of the settings to the backup place fail. The original file must
    // stay unchanged and no .temp file may remain, while the service is still started at the end.
    fs::remove_all(work.path() / "KIM");
    const auto peltis = adapter();
    KonnektorInfo info = recordWithLanAddress("192.168.178.10");
    const std::string shown = console([&] {
        (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, std::nullopt});
    });
    EXPECT_NE(shown.find(red("[X] Die Datei '.../KIM Modul 2/conf/cm-config.properties' konnte nicht nach "
                             "'.../KIM/ClientModule/conf/old_cm-config.properties' verschoben werden!") +
                         "\n" +
                         red("[X] Die KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') konnte "
                             "nicht angepasst werden!") +
                         "\n" + kimServiceStarted()),
              std::string::npos)
        << shown;
    EXPECT_EQ(work.text("KIM Modul 2/conf/cm-config.properties"), settings);
    EXPECT_FALSE(work.exists("KIM Modul 2/conf/cm-config.properties.temp"));

    // and with no KIM service installed nothing is stopped or started
    StandInSystemctl noKim({kUnits[0]});
    const ScopedEnv noKimPath({{"PATH", noKim.pathVariable()}});
    const std::string quiet = console([&] {
        (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, std::nullopt});
    });
    EXPECT_EQ(quiet.find("KIM-Dienst"), std::string::npos) << quiet;
    // Only the unit list is asked for; no stop, is-active or start call follows.
    EXPECT_EQ(noKim.calls(), std::vector<std::string>{"list-units --type=service --all --plain --no-legend"});
}

// The green lines about the KIM service only when the service manager reports the service stopped,
// or running again; a service that did not stop is not started afterwards, and the steps between
// run either way.
TEST(PeltisConfigure, KimServiceReportedAsTheServiceManagerSeesIt) {
    // Without a database every case prints the no-tables line after the certificate steps.
    NoDatabase noDatabase;
    const std::string kimNotRunning =
        red("[X] Der KIM-Dienst 'TAVU_KIM_ClientModule.service' läuft nicht! Bitte starten Sie ihn von Hand "
            "(Dienste-Verwaltung) und prüfen Sie danach KIM.") +
        "\n";
    const std::string kimNotStopped =
        kimServiceStopping() +
        red("[X] Der KIM-Dienst 'TAVU_KIM_ClientModule.service' konnte nicht gestoppt werden! Die folgenden Schritte "
            "laufen trotzdem; bitte starten Sie den Dienst danach von Hand neu (Dienste-Verwaltung) und prüfen Sie KIM.") +
        "\n";
    const std::string stop = std::string("stop ") + kKimService;
    const std::string start = std::string("start ") + kKimService;
    const std::string asked = std::string("is-active ") + kKimService;
    // afterStop and afterStart are the successive is-active answers. Polling goes on through
    // deactivating or activating and stops at the first other state. The is-active answer, not the
    // exit code, decides: a start exiting 2 but reported active counts as started, while a stop
    // still reported active counts as not stopped and no start follows.
    const struct {
        const char* name;
        int stopExit;
        std::vector<std::string> afterStop;
        int startExit;
        std::vector<std::string> afterStart;
        std::string before;  // what is shown before the certificate steps
        std::string after;   // and after the KIM settings
        std::vector<std::string> calls;
    } cases[] = {
        {"both on their way for a while",
         0,
         {"deactivating", "inactive"},
         0,
         {"activating", "activating", "active"},
         kimServiceStopped(),
         kimServiceStarted(),
         {stop, asked, asked, start, asked, asked, asked}},
        {"stop refused", 1, {"active"}, 0, {"active"}, kimNotStopped, "", {stop, asked}},
        {"stop ends well, service runs on", 0, {"active"}, 0, {"active"}, kimNotStopped, "", {stop, asked}},
        {"start fails", 0, {"inactive"}, 1, {"failed"}, kimServiceStopped(), kimNotRunning, {stop, asked, start, asked}},
        {"start leaves it stopped",
         0,
         {"inactive"},
         0,
         {"inactive"},
         kimServiceStopped(),
         kimNotRunning,
         {stop, asked, start, asked}},
        {"already running, the tool complaining",
         0,
         {"inactive"},
         2,
         {"active"},
         kimServiceStopped(),
         kimServiceStarted(),
         {stop, asked, start, asked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSystemctl systemctl(kUnits);
        systemctl.answer("stop", c.stopExit, c.afterStop);
        systemctl.answer("start", c.startExit, c.afterStart);
        // PATH and QUORVEX_PAUSE_SCALE are set together for the case and restored when env leaves
        // scope.
        const ScopedEnv env({{"PATH", systemctl.pathVariable()}, {"QUORVEX_PAUSE_SCALE", "0"}});
        PeltisDirectory work;
        layOutPractice(work, "NTP_SERVER_ADDRESS=192.168.178.10\n");
        const auto peltis = adapter();
        KonnektorInfo info = recordWithLanAddress("192.168.178.10");
        const std::string shown = console([&] {
            (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, std::nullopt});
        });
        EXPECT_EQ(shown, c.before + "Altes Zertifikat wird umbenannt -> 'old_server_cert.pem'\n" +
                             green("[√] .pem-Zertifikat kopiert -> '.../egk_config/Zertifikate/server_cert.pem'") + "\n" +
                             green("[√] Temporäre Datei 'PELTIS.pem' gelöscht.") + "\n" +
                             yellow("Es wurde keine .p12-Datei in PELTIS hinzugefügt, da die Erstellung eines "
                                    "Clientsystem-Zertifikats übersprungen wurde.") +
                             "\n" + red(kNoKimTables) + "\n" + c.after);
        // The unit list is always asked for first, before the case's own calls.
        std::vector<std::string> calls = {"list-units --type=service --all --plain --no-legend"};
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(systemctl.calls(), calls);
        // The pem swap happens in every case, whether the service stopped or not.
        EXPECT_EQ(work.text("egk_config/Zertifikate/server_cert.pem"), "NEUES SERVER-ZERTIFIKAT");
    }
}

// The certificate folder on another drive: each new file can not be moved in after the earlier one
// was renamed. The earlier ones go back, the earlier backups too, the new ones stay in the
// working directory, the passphrase is still shown with the place of the bundle, and KIM runs.
TEST(PeltisConfigure, MoveFailingHalfWayPutsTheOldCertificatesBack) {
    // Only a second file system makes a move into the certificate folder fail, since a move there
    // cannot be a plain rename.
    test::OtherDriveDir otherDrive;
    if (!otherDrive.available()) GTEST_SKIP() << "no second file system to move across";
    NoDatabase noDatabase;
    StandInSystemctl systemctl(kUnits);
    const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
    PeltisDirectory work;
    layOutPractice(work, "NTP_SERVER_ADDRESS=192.168.178.10\n");
    const fs::path certificates = work.path() / "egk_config" / "Zertifikate";
    // The folder's contents are copied to the other drive and the folder is replaced by a symlink.
    // Renames inside the folder still work, but moves from the main directory into it cross file
    // systems. With PELTIS.pem removed, no deletion line is printed.
    fs::copy(certificates, otherDrive.path());
    fs::remove_all(certificates);
    fs::create_directory_symlink(otherDrive.path(), certificates);
    fs::remove(certificates / "PELTIS.pem");
    const auto peltis = adapter();
    KonnektorInfo info = recordWithLanAddress("192.168.178.10");

    const std::string shown = console([&] {
        (void)peltis->configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, handedOver("pw-2")});
    });

    EXPECT_EQ(shown, kimServiceStopped() + "Altes Zertifikat wird umbenannt -> 'old_server_cert.pem'\n" +
                         "Altes Zertifikat wiederhergestellt -> 'server_cert.pem'\n" + kServerCertificateMissing +
                         "Altes Zertifikat wird umbenannt -> 'old_PELTIS.p12'\n" +
                         "Altes Zertifikat wiederhergestellt -> 'PELTIS.p12'\n" +
                         red("[X] Das Clientsystem-Zertifikat 'PELTIS.p12' konnte nicht nach '.../egk_config/Zertifikate' "
                             "kopiert werden!") +
                         "\n" + nextSteps("10.1.2.3", "pw-2", work.path() / "PELTIS.p12") + red(kNoKimTables) + "\n" +
                         kimServiceStarted());
    EXPECT_EQ(systemctl.calls(), kStoppedAndStarted);
    // Afterwards the folder holds the original pem and bundle and the earlier backup restored. No
    // old_PELTIS.p12 is left behind.
    std::map<std::string, std::string> certificateFiles;
    for (const auto& entry : fs::directory_iterator(otherDrive.path()))
        certificateFiles[entry.path().filename().string()] = test::readFile(entry.path());
    EXPECT_EQ(certificateFiles, (std::map<std::string, std::string>{{"PELTIS.p12", "ALTES BUNDLE"},
                                                                    {"old_server_cert.pem", "VORLETZTES SERVER-ZERTIFIKAT"},
                                                                    {"server_cert.pem", "ALTES SERVER-ZERTIFIKAT"}}));
    EXPECT_EQ(work.text("server_cert.pem"), "NEUES SERVER-ZERTIFIKAT");
    EXPECT_EQ(work.text("PELTIS.p12"), "NEUES BUNDLE");
}

// The deleted record is ignored, and kim never appears among the features. Names are lower-cased,
// 'T' and 'y' count as true, and 'F' and '?' as false. The features come out in a fixed order, not
// table order, and questions are asked only for true ones, in that order.
TEST(PeltisFeatures, QuestionsOnlyForUnlockedFeaturesInTheirOrder) {
    NoDatabase noDatabase;
    PeltisDirectory work;
    fs::create_directories(work.path() / "db");
    test::writeFeatureTable(work.path() / "db" / "FREISCHA.DBF", {
                                                                     {"nfdm", 'T', true},  // deleted
                                                                     {"ERezept", 'y'},
                                                                     {"eau", 'F'},
                                                                     {"kim", 'T'},
                                                                     {"epa", 'T'},
                                                                     {"nfdm", '?'},
                                                                 });
    const StandInSystemctl systemctl(kUnits);  // the KIM service runs
    const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
    const auto peltis = adapter();
    EXPECT_EQ(peltis->getFeatures().dump(), R"({"epa":true,"erezept":true,"eau":false,"nfdm":false})");
    // The first answer "j" is kept as given, and the second line is taken whole as a free-text
    // comment.
    typeAhead("j\nAbruf dauert lange\n");
    Json results;
    const std::string shown = console([&] { results = peltis->check(); });
    EXPECT_EQ(shown, lines({"\nBitte prüfen Sie, ob das Feature 'epa' ordnungsgemäß funktioniert.",
                            "Nutzen Sie 'j' für Ja, 'n' für Nein oder geben Sie einen Freitext-Kommentar ein:"}) +
                         "=> " +
                         lines({"\nBitte prüfen Sie, ob das Feature 'erezept' ordnungsgemäß funktioniert.",
                                "Nutzen Sie 'j' für Ja, 'n' für Nein oder geben Sie einen Freitext-Kommentar ein:"}) +
                         "=> ");
    // KIM counts as checked because the systemctl fixture lists the KIM unit and reports it
    // running.
    EXPECT_EQ(results.dump(), R"({"KIM-Konfiguration":"Geprüft","epa":"j","erezept":"Abruf dauert lange"})");
}

TEST(PeltisFeatures, MissingOrDamagedTableMeansNoQuestions) {
    NoDatabase noDatabase;
    TempDir source;
    test::writeFeatureTable(source / "good.dbf", {{"epa", 'T'}, {"eau", 'T'}});
    const std::string good = source.read("good.dbf");
    // dBASE layout: a header of 32 bytes (the record count in bytes 4 to 7, least significant first),
    // then a descriptor of 32 bytes per field, beginning with its name (its length at byte 16)
    constexpr std::size_t kHeaderSize = 32, kDescriptorSize = 32, kFieldLengthAt = 16, kRecordCountTopByte = 7;
    // Each damaged copy changes one byte of a valid two-field table, at an offset taken from the
    // dBASE layout described above.
    std::string fieldTooLong = good;
    fieldTooLong[kHeaderSize + kFieldLengthAt] = static_cast<char>(200);  // FEATURE reaches beyond the record
    std::string hugeCount = good;
    // Setting the top byte of the record count claims far more records than the file holds.
    hugeCount[kRecordCountTopByte] = static_cast<char>(0x7F);
    std::string renamedField = good;
    renamedField[kHeaderSize + kDescriptorSize] = 'X';  // FREI becomes XREI
    const std::string missing = "weil die Datei './db/FREISCHA.DBF' nicht existiert!";
    const std::string unreadable = "weil die Datei './db/FREISCHA.DBF' nicht gelesen werden kann!";
    // reason refers to the two local strings, which outlive the case array.
    const struct {
        const char* name;
        std::optional<std::string> content;
        const std::string& reason;
    } cases[] = {
        {"missing", std::nullopt, missing},
        {"empty", "", unreadable},
        {"header cut short", good.substr(0, 20), unreadable},
        {"records cut short", good.substr(0, good.size() - 12), unreadable},
        {"field beyond the record", fieldTooLong, unreadable},
        {"record count beyond the file", hugeCount, unreadable},
        {"field missing", renamedField, unreadable},
        {"no table at all", std::string(600, '\xFF'), unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeltisDirectory work;
        // In the missing case no file is written at all, which gives the "does not exist" reason
        // instead of "cannot be read".
        if (c.content) work.file("db/FREISCHA.DBF", *c.content);
        const auto peltis = adapter();
        Json results;
        const std::string shown = console([&] { results = peltis->check(); });
        EXPECT_EQ(shown, red("\n[X] AIS-Features konnten nicht abgefragt werden, " + c.reason) + "\n");
        // no service manager to ask: KIM was not seen running
        EXPECT_EQ(results.dump(), R"({"KIM-Konfiguration":"Nicht geprüft"})");
    }
}

// KIM counts as checked only when its service was read as running.
TEST(PeltisFeatures, KimCheckedOnlyWhenItsServiceRuns) {
    NoDatabase noDatabase;
    const struct {
        const char* name;
        std::vector<std::string> units;
        const char* state;  // what "is-active" answers
        const char* kim;
    } cases[] = {
        {"running", kUnits, "active", "Geprüft"},
        {"stopped", kUnits, "inactive", "Nicht geprüft"},
        {"not installed",
         {"cron.service loaded active running Regular background program processing daemon"},
         "active",
         "Nicht geprüft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reportState sets what every is-active call answers; without the KIM unit listed,
        // "active" still does not count.
        const StandInSystemctl systemctl(c.units);
        systemctl.reportState(c.state);
        const ScopedEnv path({{"PATH", systemctl.pathVariable()}});
        PeltisDirectory work;
        // An empty feature table means no questions, so only the KIM entry is left in the results.
        work.file("db/FREISCHA.DBF", "");
        const auto peltis = adapter();
        Json results;
        console([&] { results = peltis->check(); });
        EXPECT_EQ(results.at("KIM-Konfiguration"), c.kim);
    }
}

TEST(PeltisProtocol, EachAddressInItsOwnListAndOneHint) {
    NoDatabase noDatabase;
    PeltisDirectory work;
    const auto peltis = adapter();
    const Json info = Json::parse(R"({"install_path": "C:\\PELTIS", "kim": [
        {"kim_address": "praxis@arzt.kim.telematik", "active": true, "mdn": 4915112345678, "iccsn": null,
         "clientmodule": 1, "cmpath": "C:\\KIM"},
        {"kim_address": "<b>\"O'Neil\" & Co</b>", "active": false, "mdn": null, "iccsn": "80276883110000118001",
         "clientmodule": 1, "cmpath": "C:\\KIM"}]})");
    // Each address gets its own list with its text HTML-escaped; active shows as True or False,
    // and null shows as empty. One hint follows all lists.
    EXPECT_EQ(peltis->renderHTML(info),
              "<div class='bigcard'><h2>KIM</h2><h3>KIM Mail-Adressen</h3>"
              "<ul><li><b>Adresse:</b> praxis@arzt.kim.telematik</li><li><b>Aktiv:</b> True</li>"
              "<li><b>MDN:</b> 4915112345678</li><li><b>ICCSN:</b> </li></ul>"
              "<ul><li><b>Adresse:</b> &lt;b&gt;&quot;O&#x27;Neil&quot; &amp; Co&lt;/b&gt;</li><li><b>Aktiv:</b> False</li>"
              "<li><b>MDN:</b> </li><li><b>ICCSN:</b> 80276883110000118001</li></ul>"
              "<span class=''><b>Hinweis:</b> Bitte deregistrieren Sie alle Adressen vor dem Konnektorwechsel!</span>"
              "</div>");
    // An empty kim array gives only the bare card, with neither the list heading nor the hint.
    EXPECT_EQ(peltis->renderHTML(Json{{"install_path", "C:\\PELTIS"}, {"kim", Json::array()}}),
              "<div class='bigcard'><h2>KIM</h2></div>");
    // A record without a kim key throws out_of_range, so the key is read with at().
    EXPECT_THROW(peltis->renderHTML(Json::object()), Json::out_of_range);
}

}  // namespace
}  // namespace qvx
