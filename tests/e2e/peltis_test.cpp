/*
 * End-to-end tests of the Konnektor swap for the practice-software variant. Each test needs a
 * shared PostgreSQL server and a simulated Konnektor, builds the practice's files and database
 * through PeltisPractice, and runs the program in a terminal with that practice's environment. The
 * first test walks phase 1 against the old Konnektor and phase 2 against a new one at the same
 * address. It then checks the recorded KIM addresses, the moved certificates, the rewritten
 * client-module settings and the exact service-manager calls. PeltisWriteProtected makes folders
 * read-only to force failures and checks that every refused file is named, old files stay as they
 * were and the KIM service is started again.
 */
#include <unistd.h>

#include <map>
#include <regex>

#include "peltis_practice.h"
#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

using PeltisSwap = QuorvexRun;

// The KIM service stopped and started again, each time confirmed by the service manager.
const std::vector<std::string> kStoppedAndStarted = {
    "list-units --type=service --all --plain --no-legend", "stop TAVU_KIM_ClientModule.service",
    "is-active TAVU_KIM_ClientModule.service", "start TAVU_KIM_ClientModule.service", "is-active TAVU_KIM_ClientModule.service"};

TEST_F(PeltisSwap, KimAddressesRecordedThenCertificatesAndClientModuleMovedToTheNewKonnektor) {
    // Null when no server is available; the test then skips instead of failing.
    PostgresServer* db = sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    startSim();
    const std::string addr = sim->addr();
    const PeltisPractice practice(work.path(), *db, addr);
    const auto env = practice.environment();
    // References into practice, which lives to the end of the test; calls() returns the
    // service-manager calls made so far.
    const StandInSystemctl& systemctl = practice.systemctl();
    const std::string& settings = practice.kimSettings();

    // Phase 1 against the old Konnektor.
    {
        auto q = start(env);
        const std::string menu = q->expect("Auswahl: ");
        EXPECT_NE(menu.find("Quorvex v0.9 (Umgebung: TAVU PELTIS)\n"), std::string::npos) << menu;
        EXPECT_EQ(menu.find("Error: Konnte keine Verbindung"), std::string::npos) << menu;
        q->sendLine("1");
        logIn(*q, addr);
        // The answer j shows up in the record as "epa": "j".
        answerFeatureQuestion(*q, "j");
        finishPhaseOne(*q);
    }
    const Json record = Json::parse(work.read("old_konnektor_info.json"));
    // Comparing dumps checks key order and number form as well as values: the active address
    // carries its MDN and ICCSN, the inactive one null for both, and the & stays unescaped.
    EXPECT_EQ(record["ais"].dump(), Json::parse(R"({"install_path": ")" + work.path().string() + R"(", "kim": [
                  {"kim_address": "praxis.mueller@arzt.kim.telematik", "active": true, "mdn": 4915112345678,
                   "iccsn": "80276883110000118001", "clientmodule": 7, "cmpath": ")" +
                                                practice.kimModule().string() + R"("},
                  {"kim_address": "weiss&partner@arzt.kim.telematik", "active": false, "mdn": null, "iccsn": null,
                   "clientmodule": 7, "cmpath": ")" +
                                                practice.kimModule().string() + R"("}]})")
                                        .dump());
    EXPECT_EQ(record["checkResults"]["ais"].dump(), R"({"KIM-Konfiguration":"Geprüft","epa":"j"})");
    const std::string protocol1 = work.read("Quorvex-Protokoll.html");
    // The protocol escapes & as &amp;, prints the booleans as True and False, and shows an empty
    // MDN and ICCSN as empty items.
    EXPECT_NE(protocol1.find("<h3>KIM Mail-Adressen</h3><ul><li><b>Adresse:</b> praxis.mueller@arzt.kim.telematik</li>"
                             "<li><b>Aktiv:</b> True</li><li><b>MDN:</b> 4915112345678</li><li><b>ICCSN:</b> "
                             "80276883110000118001</li></ul><ul><li><b>Adresse:</b> weiss&amp;partner@arzt.kim.telematik"
                             "</li><li><b>Aktiv:</b> False</li><li><b>MDN:</b> </li><li><b>ICCSN:</b> </li></ul><span "
                             "class=''><b>Hinweis:</b> Bitte deregistrieren Sie alle Adressen vor dem "
                             "Konnektorwechsel!</span></div>"),
              std::string::npos);
    // the function test asked whether KIM runs, and changed nothing
    const std::vector<std::string> askedWhetherKimRuns = {"list-units --type=service --all --plain --no-legend",
                                                          "is-active TAVU_KIM_ClientModule.service"};
    // Phase 1 only lists the services and asks is-active; any stop or start here would fail the
    // comparison.
    EXPECT_EQ(systemctl.calls(), askedWhetherKimRuns);
    sim->stop();

    // Phase 2: the new Konnektor answers at the same address.
    startNewKonnektor();
    // ASSERT, because phase 2 logs in at the address kept from phase 1.
    ASSERT_EQ(sim->addr(), addr);
    auto q = start(env);
    beginPhaseTwo(*q, addr);
    // The text up to the AIS success line; the step checks below search only this part.
    const std::string aisPart = q->expect("[√] AIS-Konfiguration abgeschlossen!");
    answerFeatureQuestion(*q, "n");
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);

    // Each step must appear verbatim; paths are shown shortened to .../ followed by the
    // practice-relative part.
    for (const char* step : {" > Der KIM-Dienst wird angehalten ...\n[√] KIM-Dienst wurde gestoppt\n",
                             "[√] .pem-Zertifikat kopiert -> "
                             "'.../egk_config/Zertifikate/server_cert.pem'\n",
                             "[√] .p12-Zertifikat kopiert -> '.../egk_config/Zertifikate/PELTIS.p12'\n",
                             "\n[√] KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') wurde "
                             "angepasst!\n[√] KIM-Dienst wurde wieder gestartet\n"})
        EXPECT_NE(aisPart.find(step), std::string::npos) << step << "\n" << aisPart;
    EXPECT_NE(aisPart.find(" > IP-Adresse: " + addr + "\n"), std::string::npos);
    std::smatch passphrase;
    // The passphrase is shown on the console; the loop checks that it reached neither the protocol
    // nor the log file, whichever of them exist.
    ASSERT_TRUE(std::regex_search(aisPart, passphrase, std::regex(" > Clientsystem-Zertifikat-Passwort: (\\S+)\n")));
    for (const char* written : {"Quorvex-Protokoll.html", "Quorvex_Log.txt"}) {
        if (work.exists(written)) {
            EXPECT_EQ(work.read(written).find(passphrase[1].str()), std::string::npos) << written;
        }
    }

    // Expected order over both runs: the phase 1 query, the stop and restart, then the same query
    // again as the post-check.
    std::vector<std::string> calls = askedWhetherKimRuns;  // phase 1
    calls.insert(calls.end(), kStoppedAndStarted.begin(), kStoppedAndStarted.end());
    calls.insert(calls.end(), askedWhetherKimRuns.begin(), askedWhetherKimRuns.end());  // the post-check
    EXPECT_EQ(systemctl.calls(), calls);
    EXPECT_TRUE(work.read("egk_config/Zertifikate/server_cert.pem").starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(work.exists("egk_config/Zertifikate/PELTIS.p12"));
    // The certificates were moved out of the working directory, not copied: none remains there.
    EXPECT_FALSE(work.exists("server_cert.pem"));
    EXPECT_FALSE(work.exists("PELTIS.p12"));
    // The new address is written into all three address keys, with CRLF line ends and a backslash
    // before each colon.
    EXPECT_EQ(work.read("KIM-Modul/conf/cm-config.properties"),
              "KONNEKTOR_URI=https\\://" + addr + "/connector.sds\r\nLDAP_URL=ldaps\\://" + addr +
                  "\\:636\r\nNTP_SERVER_ADDRESS=" + addr + "\r\nSMTP_PORT=465\r\n");
    // The settings as they were before phase 2 survive unchanged under the old_ name.
    EXPECT_EQ(work.read("KIM/ClientModule/conf/old_cm-config.properties"), settings);
}

// The practice's certificate folder and the KIM module's settings folder are write-protected (on
// Windows: files held open by the practice software). As root every folder is writable; the
// program then runs as "nobody".
class PeltisWriteProtected : public QuorvexRun {
protected:
    void SetUp() override {
        // Root ignores folder permissions, so under root the program is launched through setpriv
        // as nobody, with no extra groups; without setpriv the test is skipped.
        if (::geteuid() == 0) {
            if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is needed to drop root";
            launcher = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
    }
    void TearDown() override {
        // Restores owner rwx on each protected folder, replacing the read-only mode, so the
        // temporary tree can be removed afterwards.
        for (const auto& dir : protected_) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    }
    // 0555 keeps read and enter rights for everyone and removes every write right; the folder is
    // remembered for TearDown.
    void protect(const fs::path& dir) {
        protected_.push_back(dir);
        fs::permissions(dir, fs::perms(0555), fs::perm_options::replace);
    }

private:
    // Folders made read-only by protect; TearDown undoes each of them.
    std::vector<fs::path> protected_;
};

TEST_F(PeltisWriteProtected, EveryRefusedFileNamedOldFilesIntactKimRunsAgain) {
    PostgresServer* db = sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    startNewKonnektor();
    const std::string addr = sim->addr();
    const PeltisPractice practice(work.path(), *db, addr);
    const fs::path certificates = work / "egk_config/Zertifikate";
    // Four files with distinct contents; at the end the folder must hold exactly these names and
    // contents, so any rename, deletion or new file shows up.
    const std::map<std::string, std::string> oldCertificates = {{"PELTIS.p12", "ALTES BUNDLE"},
                                                                {"PELTIS.pem", "TEMPORAER"},
                                                                {"old_server_cert.pem", "VORLETZTES SERVER-ZERTIFIKAT"},
                                                                {"server_cert.pem", "ALTES SERVER-ZERTIFIKAT"}};
    for (const auto& [name, content] : oldCertificates) writeFile(certificates / name, content);
    // A snapshot taken from the scenario, so the phase 2 entries can run without phase 1.
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    // the program itself may write in its working directory
    fs::permissions(work.path(), fs::perms::all, fs::perm_options::replace);
    protect(certificates);
    protect(practice.kimModule() / "conf");

    auto q = start(practice.environment());
    q->expect("Auswahl: ");
    // 2a checks the preconditions after logging in; 2i then runs the AIS configuration in the same
    // session.
    q->sendLine("2a");
    logIn(*q, addr);
    q->expect("[√] Vorbedingungen geprüft!");
    q->expect("Auswahl: ");
    q->sendLine("2i");
    const std::string ais = q->expect("[!] AIS-Konfiguration abgeschlossen (mit Fehlern, siehe oben)!");
    q->expect("Auswahl: ");
    const std::string log = work.read("Quorvex_Log.txt");  // read before the exit entry deletes it
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);

    // In order of appearance: each failed rename or deletion is followed by the failure it causes,
    // and the settings file fails at its .temp copy before the service is started again.
    const std::vector<std::string> steps = {
        "[√] KIM-Dienst wurde gestoppt\n",
        "[X] Die Datei '.../egk_config/Zertifikate/server_cert.pem' konnte nicht in 'old_server_cert.pem' umbenannt "
        "werden!\n[X] Das Server-Zertifikat 'server_cert.pem' konnte nicht nach '.../egk_config/Zertifikate' kopiert "
        "werden!\n",
        "[X] Die Datei '.../egk_config/Zertifikate/PELTIS.pem' konnte nicht gelöscht werden!\n",
        "[X] Die Datei '.../egk_config/Zertifikate/PELTIS.p12' konnte nicht in 'old_PELTIS.p12' umbenannt werden!\n"
        "[X] Das Clientsystem-Zertifikat 'PELTIS.p12' konnte nicht nach '.../egk_config/Zertifikate' kopiert werden!\n",
        " > Clientsystem-Zertifikat: '" + (work / "PELTIS.p12").string() +
            "' (bitte von Hand nach '.../egk_config/Zertifikate' kopieren)\n",
        "[X] Die Datei '.../KIM-Modul/conf/cm-config.properties.temp' konnte nicht geschrieben werden!\n"
        "[X] Die KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') konnte nicht angepasst "
        "werden!\n[√] KIM-Dienst wurde wieder gestartet\n"};
    for (const auto& step : steps) EXPECT_NE(ais.find(step), std::string::npos) << step << "\n" << ais;
    std::smatch passphrase;
    // The passphrase is 12 letters or digits; the log must hold the label with nothing after it.
    ASSERT_TRUE(std::regex_search(ais, passphrase, std::regex(" > Clientsystem-Zertifikat-Passwort: ([A-Za-z0-9]{12})\n")));
    EXPECT_EQ(log.find(passphrase[1].str()), std::string::npos);
    EXPECT_NE(log.find(" > Clientsystem-Zertifikat-Passwort:\n"), std::string::npos);
    // No unexpected-failure report: each refusal is handled as a known error.
    EXPECT_EQ(q->plain().find("F999"), std::string::npos) << q->plain();

    // The service is stopped and started once, even though the file steps in between failed.
    EXPECT_EQ(practice.systemctl().calls(), kStoppedAndStarted);
    std::map<std::string, std::string> nowInFolder;
    // Reads every file now present, so an added file fails the comparison as well as a changed
    // one.
    for (const auto& entry : fs::directory_iterator(certificates))
        nowInFolder[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(nowInFolder, oldCertificates);
    EXPECT_EQ(readFile(practice.kimModule() / "conf/cm-config.properties"), practice.kimSettings());
    // The new certificates stay in the working directory, since they could not be moved.
    EXPECT_TRUE(work.read("server_cert.pem").starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(work.exists("PELTIS.p12"));
}

// The client module's settings file that the program may not read is the file's problem, not the
// database's: its own line names it, and the KIM service runs again.
TEST_F(PeltisWriteProtected, AnUnreadableKimSettingsFileIsNamedAsSuch) {
    PostgresServer* db = sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    startNewKonnektor();
    const PeltisPractice practice(work.path(), *db, sim->addr());
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    fs::permissions(work.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path settings = practice.kimModule() / "conf" / "cm-config.properties";
    // perms::none removes even the owner's read right, so the program cannot open the file
    // whichever user it runs as.
    fs::permissions(settings, fs::perms::none, fs::perm_options::replace);

    auto q = start(practice.environment());
    q->expect("Auswahl: ");
    q->sendLine("2a");
    logIn(*q, sim->addr());
    q->expect("[√] Vorbedingungen geprüft!");
    q->expect("Auswahl: ");
    q->sendLine("2i");
    const std::string ais = q->expect("[!] AIS-Konfiguration abgeschlossen (mit Fehlern, siehe oben)!");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    EXPECT_NE(ais.find("[X] Die Datei '.../KIM-Modul/conf/cm-config.properties' konnte nicht gelesen werden!\n"
                       "[√] KIM-Dienst wurde wieder gestartet\n"),
              std::string::npos)
        << ais;
    // The failure must not be reported as a database problem.
    EXPECT_EQ(ais.find("PELTIS-Postgres-Datenbank"), std::string::npos) << ais;
    // Read rights come back first so that readFile can check the content is unchanged.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_EQ(readFile(settings), practice.kimSettings());
}

}  // namespace
}  // namespace qvx::test
