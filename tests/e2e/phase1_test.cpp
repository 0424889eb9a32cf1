/*
 * End-to-end tests of the phase 1 menu entries 1, 1a and 1c, the function test (3) and the reboot
 * entry (2k), run in a terminal against a simulated Konnektor. PhaseOne adds a helper that logs in
 * through entry 1 and stops at the deregistration question. The tests compare console text, raw
 * escape sequences, the one-line ASCII snapshot old_konnektor_info.json, the HTML protocol and the
 * log file. They read the simulator's request journal to see which requests were made. Fault and
 * patch options of startSim make endpoints fail or report other values, which drives the refusal
 * and incomplete-capture paths.
 */
#include <cstdlib>
#include <fstream>

#include "command.h"
#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// Python's json module writes exactly the one-line ASCII form the snapshot uses; it serves as an
// independent judge of the file's bytes.
std::string pythonCompactForm(const std::filesystem::path& file) {
    const std::string command =
        "python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], "
        "encoding=\"utf-8\"))))' '" +
        file.string() + "'";
    // Only the command's standard output is compared.
    return runCommand(command).output;
}

class PhaseOne : public QuorvexRun {
protected:
    // Menu entry 1 from the login to the deregistration question.
    std::unique_ptr<PtySession> captureUntilDeregistrationQuestion() {
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("1");
        logIn(*q, sim->addr());
        // Waits for the question and then for its => prompt, so the returned session is ready for
        // an answer.
        q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
        q->expect("=> ");
        return q;
    }
};

TEST_F(PhaseOne, CapturesSavesDeregistersAndWritesTheProtocol) {
    startSim();
    auto q = captureUntilDeregistrationQuestion();
    // The whole output so far as plain text, searched for the capture's success and save lines.
    const std::string capture = q->plain();
    EXPECT_NE(capture.find(" [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt."), std::string::npos);
    EXPECT_NE(capture.find("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'"), std::string::npos);
    q->sendLine("");  // an empty answer counts as yes
    q->expect("[√] Der Konnektor wurde erfolgreich deregistriert!");
    const std::string rest = q->expect("Auswahl: ");
    EXPECT_NE(rest.find("\n----- Nächste Schritte -----\nStarten Sie den 2. Teil dieses Skripts, sobald der neue "
                        "Konnektor angeschlossen ist.\n----------------------------\n\nInformationen wurden gesammelt in "),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'"), std::string::npos);

    // the snapshot: one line, the record's keys in order, the exact ASCII form
    const std::string text = work.read("old_konnektor_info.json");
    // One line, every byte below 0x80, and identical to Python's re-serialization of the same
    // file.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    for (const unsigned char c : text) ASSERT_LT(c, 0x80);
    EXPECT_EQ(pythonCompactForm(work / "old_konnektor_info.json"), text);
    const Json record = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, recordKeys());
    const Json endpoints = scenarioJson("old-konnektor.json")["endpoints"];
    // the Konnektor's areas: every key but the last two, "ais" and "checkResults"
    const std::vector<std::string> areas(recordKeys().begin(), recordKeys().end() - 2);
    // Each Konnektor area is stored as the simulator served it, compared as JSON values.
    for (const auto& area : areas) EXPECT_EQ(record[area], endpoints[area]) << area;
    // Started without the practice environment, ais stays an empty object.
    EXPECT_EQ(record["ais"], Json::object());
    EXPECT_EQ(record["checkResults"].dump(), R"({"Routing für Bestandsnetze":true,"ais":{"Standalone ausgeführt":"Ja"}})");
    EXPECT_NE(text.find("M\\u00fcller"), std::string::npos);

    // the deregistration used what the Konnektor reported
    const auto journal = sim->journal();
    // The first request to the deregister path in the journal.
    const auto deregistration = std::find_if(journal.begin(), journal.end(),
                                             [](const Json& e) { return e["path"] == "/administration/perform/deregister"; });
    ASSERT_NE(deregistration, journal.end());
    // The body carries the contract number and the SMC-B card number the Konnektor reported during
    // the capture.
    EXPECT_EQ((*deregistration)["body"],
              R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})");

    // the protocol holds phase 1's log, and the log started afresh after it
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    // The protocol keeps phase 1's connect line with port 9443, while the log file no longer holds
    // it.
    EXPECT_NE(protocol.find("Verbinden mit https://" + sim->addr() + ":9443 ..."), std::string::npos);
    EXPECT_NE(protocol.find("<li><b>Routing für Bestandsnetze:</b> True</li>"), std::string::npos);
    EXPECT_EQ(work.read("Quorvex_Log.txt").find("Verbinden mit"), std::string::npos);

    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    // Leaving with 9 deletes the log file.
    EXPECT_FALSE(work.exists("Quorvex_Log.txt"));
}

TEST_F(PhaseOne, SecondCaptureKeepsTheFirstUnderItsTimeStamp) {
    startSim();
    work.write("old_konnektor_info.json", "{\"first\": true}");
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0; mktime reads the fields as local time, with
    // tm_isdst -1 letting the system decide on daylight saving.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    const auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The old snapshot is named after this modification time: day, month, year, hour, minute,
    // second, each two digits except the four-digit year.
    std::filesystem::last_write_time(work / "old_konnektor_info.json", std::chrono::file_clock::from_sys(t));
    // A file already holding that name; it must end up overwritten with the first snapshot's
    // content.
    work.write("old_konnektor_info_03_03_2024_09_05_07.json", "older");

    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1a");
    logIn(*q, sim->addr());
    q->expect("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'");
    q->expect("Auswahl: ");
    EXPECT_EQ(work.read("old_konnektor_info_03_03_2024_09_05_07.json"), "{\"first\": true}");
    EXPECT_TRUE(work.read("old_konnektor_info.json").starts_with("{\"umgebung\": "));
    EXPECT_FALSE(work.exists("Quorvex-Protokoll.html"));  // 1a makes no protocol
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, RefusedCapturesLeaveTheEarlierSnapshotAlone) {
    // Each case patches the scenario so that one capture check fails, with the exact message that
    // must be printed.
    struct Case {
        const char* name;
        Json patch;
        std::string message;
    };
    const Case cases[] = {
        {"version 3",
         {{"endpoints", {{"infoservice", {{"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "3.1.0"}}}}}},
         "Achtung: Die Versionsprüfung hat ergeben, dass die Produktversion des Konnektors zu alt ist (unter Version "
         "4.*.*)! Bitte aktualisieren Sie den Konnektor (F102)!"},
        {"slash in the information model",
         {{"endpoints", {{"infomodell", {{"MANDANTEN", {{{"ID", "M1"}, {"URL", "https://praxis.example/x"}}}}}}}}},
         " > Ungültiger Wert: 'https://praxis.example/x'\n\nAchtung: Im Infomodell befinden sich Sonderzeichen (F104)! "
         "Dies ist in der neusten Softwareversion nicht mehr erlaubt!"},
        {"ampersand in a terminal's host name",
         {{"endpoints",
           {{"cardterminals", {{"rows", {{{"HOSTNAME", "KT-A"}, {"CTID", "CT1"}}, {{"HOSTNAME", "KT&B"}, {"CTID", "CT2"}}}}}}}}},
         " > Ungültiger Wert: 'KT&B'\n\nAchtung: Im Hostnamen eines Kartenterminals befinden sich Sonderzeichen (F105)! "
         "Dies ist in der neusten Softwareversion nicht mehr erlaubt!\nBitte Ändern Sie den entsprechenden Hostnamen am "
         "Kartenterminal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator per case, carrying that case's patch.
        startSim({.scenarioPatch = c.patch});
        // An earlier content that is not JSON; it must survive untouched.
        work.write("old_konnektor_info.json", "earlier");
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("1");
        logIn(*q, sim->addr());
        const std::string shown = q->expect("Auswahl: ");
        EXPECT_NE(shown.find(c.message + "\n"), std::string::npos) << shown;
        // A refused capture stops before deregistration and writes neither a snapshot nor a
        // protocol.
        EXPECT_EQ(shown.find("deregistriert"), std::string::npos);
        EXPECT_EQ(work.read("old_konnektor_info.json"), "earlier");
        EXPECT_FALSE(work.exists("Quorvex-Protokoll.html"));
        q->sendLine("9");
        q->waitExit();
        // Ends this case's simulator before the next case starts its own.
        sim.reset();
    }
}

// Texts shared by the incomplete-capture tests.
const std::string kF106 = "[X] Folgende Informationen konnten nicht vom Konnektor gelesen werden (F106): ";
const std::string kKeepIncomplete = "Soll die unvollständige Sicherung trotzdem gespeichert werden (j/N)?";
const std::string kAllGathered = " [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt.";

// Superseded snapshots beside the current one.
std::vector<std::string> supersededSnapshots(const TempDir& work) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
        const std::string name = entry.path().filename().string();
        // Only names with a suffix match; the current old_konnektor_info.json has no underscore
        // after info.
        if (name.starts_with("old_konnektor_info_")) names.push_back(name);
    }
    return names;
}

TEST_F(PhaseOne, IncompleteCaptureAnsweredWithEnterKeepsTheEarlierSnapshotAndDeregistersNothing) {
    // A 403 and a 200 carrying HTML both count as unreadable; each endpoint is named with F012 and
    // listed in the F106 line in read order.
    startSim({.faults = {{"json-retrieve/vpnservice", R"({"status": 403, "body": "Zugriff verweigert"})"},
                         {"json-retrieve/fmvsdm", R"({"status": 200, "body": "<html>Wartung</html>"})"}}});
    const std::string earlier = recordFromScenario("old-konnektor.json").dump();
    work.write("old_konnektor_info.json", earlier);
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1");
    logIn(*q, sim->addr());
    // The capture stops and waits at the keep question.
    const std::string shown = q->expect(kKeepIncomplete + "\n=> ");
    EXPECT_NE(shown.find("   [X] Endpunkt 'vpnservice' konnte nicht ausgelesen werden (F012)!\n"), std::string::npos);
    EXPECT_NE(shown.find(" [X] Endpunkt 'fmvsdm' konnte nicht ausgelesen werden (F012)!\n"), std::string::npos);
    EXPECT_NE(
        shown.find(" > Sammle Informationen zu 'infomodell'\n" + kF106 + "'vpnservice', 'fmvsdm'\n" + kKeepIncomplete + "\n"),
        std::string::npos)
        << shown;
    // The F106 line in red and the question in yellow, each closed by the reset sequence.
    EXPECT_NE(q->raw().find("\x1b[31m" + kF106 + "'vpnservice', 'fmvsdm'\x1b[0m"), std::string::npos);
    EXPECT_NE(q->raw().find("\x1b[33m" + kKeepIncomplete + "\x1b[0m"), std::string::npos);
    q->sendLine("");  // no, unlike the other questions
    const std::string rest = q->expect("Auswahl: ");
    EXPECT_NE(rest.find("\n > Es wurde nichts gespeichert und der Konnektor wurde nicht deregistriert. Bitte prüfen Sie "
                        "die Verbindung und wiederholen Sie die Sicherung.\n"),
              std::string::npos)
        << rest;
    const std::string all = q->plain();
    // None of the later stages ran: no success line, no function test, no deregistration question,
    // no protocol.
    for (const char* absent : {"Alle Informationen wurden", "--- Funktionstest ---", "deregistriert werden", "Protokoll wurde"})
        EXPECT_EQ(all.find(absent), std::string::npos) << absent;
    EXPECT_EQ(work.read("old_konnektor_info.json"), earlier);
    // The earlier snapshot was never moved aside under a time-stamped name.
    EXPECT_EQ(supersededSnapshots(work), std::vector<std::string>{});
    EXPECT_FALSE(work.exists("Quorvex-Protokoll.html"));
    // The routing test's request goes out while the reads run; its answer is left unused, as the
    // missing function test above shows.
    for (const auto& path : sim->journalPaths()) EXPECT_NE(path, "POST /administration/perform/deregister");
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, IncompleteCaptureKeptWithJGivesAProtocolThatShowsTheGaps) {
    startSim({.faults = {{"json-retrieve/registrationservice", R"({"status": 500, "body": "Fehler"})"},
                         {"json-retrieve/fmvsdm", R"({"status": 200, "body": "<html>Wartung</html>"})"}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1");
    logIn(*q, sim->addr());
    q->expect(kF106 + "'registrationservice', 'fmvsdm'\n" + kKeepIncomplete + "\n=> ");
    q->sendLine("j");
    const std::string kept = q->expect("Soll dies jetzt ausgeführt werden (j/n)?\n=> ");
    EXPECT_EQ(kept.find(kAllGathered), std::string::npos);
    EXPECT_NE(kept.find(" --- Funktionstest --- "), std::string::npos);
    EXPECT_NE(kept.find("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'"), std::string::npos);
    sim->clearFault("json-retrieve/registrationservice");  // the deregistration reads it afresh
    q->sendLine("j");
    q->expect("[√] Der Konnektor wurde erfolgreich deregistriert!");
    const std::string rest = q->expect("Auswahl: ");
    EXPECT_NE(rest.find("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'"), std::string::npos) << rest;

    const Json record = Json::parse(work.read("old_konnektor_info.json"));
    // The failed registration read is stored as false, the HTML answer as an empty object, and the
    // rest as read.
    EXPECT_EQ(record["registrationservice"], false);
    EXPECT_EQ(record["fmvsdm"], Json::object());
    EXPECT_EQ(record["vpnservice"], scenarioJson("old-konnektor.json")["endpoints"]["vpnservice"]);
    // kept for a look by eye and for trying phase 2 from an incomplete snapshot
    const auto artefacts = std::filesystem::path(QVX_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    // overwrite_existing lets repeated runs replace the kept copy.
    std::filesystem::copy_file(work / "old_konnektor_info.json", artefacts / "incomplete_old_konnektor_info.json",
                               std::filesystem::copy_options::overwrite_existing);

    const std::string protocol = work.read("Quorvex-Protokoll.html");
    // Each unread field shows (nicht gelesen) in place of its value.
    for (const char* gap :
         {"<li><b>Vertragsnummer:</b> (nicht gelesen)</li>", "<li><b>SMC-B der letzten Freischaltung:</b> (nicht gelesen)</li>",
          "<li><b>Servicename Intermediär:</b> (nicht gelesen)</li>", "<li><b>Performancelogging:</b> (nicht gelesen)</li>",
          "<h3>Schlüssel für Prüfungsnachweise</h3>\n<p>(nicht gelesen)</p>"})
        EXPECT_NE(protocol.find(gap), std::string::npos) << gap;
    EXPECT_NE(protocol.find("<li><b>Hostname:</b> "), std::string::npos);
    EXPECT_EQ(protocol.find("<li><b>Hostname:</b> (nicht gelesen)"), std::string::npos);  // what was read is shown
    // The marks for phase 2's post-check and log remain, and the file is complete up to </html>.
    EXPECT_NE(protocol.find("<!--POSTCHECK_GOES_HERE-->"), std::string::npos);
    EXPECT_NE(protocol.find("<!--POSTLOG_GOES_HERE-->"), std::string::npos);
    EXPECT_TRUE(protocol.ends_with("</html>\n"));
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, WarningsWaitForEnterAndTheCaptureGoesOn) {
    // A role other than SuperAdmin and an unreadable version each raise a warning that waits for
    // Enter.
    startSim({.scenarioPatch = {{"endpoints",
                                 {{"umgebung", {{"ROLE", "Admin"}, {"USER", "techniker"}}},
                                  {"infoservice", {{"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "PTV-x"}}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1a");
    logIn(*q, sim->addr());
    q->expect(
        "Achtung: Der Benutzer 'techniker' hat keine SuperAdmin-Berechtigung (F004)! Dadurch können mehrere "
        "Konfigurationen nicht vorgenommen werden!\nDrücken Sie [ENTER], wenn Sie trotzdem fortfahren wollen ...");
    q->sendLine("");
    q->expect(
        "Achtung: Die Versionsprüfung konnte nicht durchgeführt werden (F103)! Bitte fahren Sie nur mit [ENTER] "
        "fort, wenn die Produktversion der beiden Konnektoren identisch ist ...");
    q->sendLine("");
    q->expect("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'");
    q->expect("Auswahl: ");
    q->sendLine("9");
    q->waitExit();
}

// Without a snapshot, 1c reports F201 and returns to the menu; no simulator is needed.
TEST_F(PhaseOne, ProtocolEntryWithoutSnapshotReportsF201) {
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1c");
    const std::string shown = q->expect("Auswahl: ");
    EXPECT_NE(shown.find("\n [X] Die Datei 'old_konnektor_info.json' existiert im aktuellen Verzeichnis nicht (F201)!\n"),
              std::string::npos);
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, UnexpectedFailureGivesF999AndAFreshMenu) {
    startSim();
    work.write("old_konnektor_info.json", "{\"umgebung\": ");  // not JSON
    auto q = start();
    q->expect("Auswahl: ");
    // Entry 5 runs before the failure, so the fresh-state check below has state to reset.
    q->sendLine("5");
    q->expect("Auswahl: ");
    q->sendLine("2j");  // log in, so that a session exists before the failure
    logIn(*q, sim->addr());
    q->expect("Auswahl: ");
    q->sendLine("1c");
    const std::string report = q->expect("Drücken Sie [Enter], um zum Menü zurückzukehren.\n--------------------\n");
    EXPECT_NE(report.find("--------------------\nWährend der Ausführung von Quorvex ist ein unbekannter Fehler "
                          "aufgetreten (F999):\n--------------------\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Ablauf: Menüeintrag 1c > createProtocol1"), std::string::npos) << report;
    // Position 13 is where the parser ran out of input: the text {"umgebung": plus its trailing
    // space is 13 characters long.
    EXPECT_NE(report.find("\nDie Datei 'old_konnektor_info.json' ist keine gültige Sicherung (Zeichen 13): sie endet "
                          "mitten in den Daten, sie ist unvollständig\n"),
              std::string::npos)
        << report;
    // No library name or exception type may reach the report.
    for (const char* library : {"json.exception", "nlohmann", "parse_error"})
        EXPECT_EQ(report.find(library), std::string::npos) << library;
    q->sendLine("");
    // fresh state: the extended menu is hidden again and the next Konnektor entry logs in anew
    EXPECT_TRUE(q->expect("Auswahl: ").ends_with(expectedMenu(false)));
    q->sendLine("2b");
    q->expect("Konnektor IP-Adresse: ");
    // Ctrl-C at the address prompt; the program then waits for Enter before closing.
    q->sendCtrlC();
    q->expect("Fenster zu schließen.");
    q->sendLine("");
    q->waitExit();
}

}  // namespace
}  // namespace qvx::test

namespace qvx::test {
namespace {

// Phase 2 and the protocol load the snapshot; a damaged one is named as such, in German.
TEST_F(PhaseOne, DamagedSnapshotIsNamedInTheFailureReport) {
    struct Case {
        const char* entry;
        std::string content;
        std::string message;
        const char* trail;
    };
    const Case cases[] = {
        {"1c", "", "(Zeichen 0): sie ist leer", "Ablauf: Menüeintrag 1c > createProtocol1"},
        {"2a", "{\"umgebung\": {\"ROLE\": \"SuperAdmin\"}, \"infoservice\": x}",
         "(Zeichen 53): hier steht kein gültiger JSON-Text", "Ablauf: Menüeintrag 2a > checkVorbedingungenForNewKonnektor"},
        {"2a", std::string(600, '[') + std::string(600, ']'), "(Zeichen 513): die Daten sind tiefer als 512 Ebenen verschachtelt",
         "Ablauf: Menüeintrag 2a > checkVorbedingungenForNewKonnektor"},
    };
    startSim();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry + (" " + c.message));
        work.write("old_konnektor_info.json", c.content);
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine(c.entry);
        // 1c reads the snapshot without a Konnektor; 2a logs in first.
        if (std::string(c.entry) != "1c") logIn(*q, sim->addr());
        const std::string report = q->expect("Drücken Sie [Enter], um zum Menü zurückzukehren.");
        EXPECT_NE(report.find("\nDie Datei 'old_konnektor_info.json' ist keine gültige Sicherung " + c.message + "\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(c.trail), std::string::npos) << report;
        for (const char* library : {"json.exception", "nlohmann", "parse_error"})
            EXPECT_EQ(report.find(library), std::string::npos) << library;
        // The damaged file is left as it was.
        EXPECT_EQ(work.read("old_konnektor_info.json"), c.content);
        q->sendLine("");
        q->expect("Auswahl: ");
        q->sendLine("9");
        q->waitExit();
    }
}

TEST_F(PhaseOne, ProtocolIsOpenedWithTheConfiguredProgram) {
    startSim();
    work.write("old_konnektor_info.json", "{}");  // replaced below by a real capture
    // An opener that notes its arguments and the working directory it was started in.
    work.write("opener.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > opened.txt\npwd >> opened.txt\n");
    std::filesystem::permissions(work / "opener.sh", std::filesystem::perms::owner_all);
    auto q = start({{"QUORVEX_OPEN", (work / "opener.sh").string()}});
    q->expect("Auswahl: ");
    q->sendLine("1a");
    logIn(*q, sim->addr());
    q->expect("Auswahl: ");
    q->sendLine("1c");
    q->expect("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'");
    q->expect("Auswahl: ");
    // The opener gets one argument, the bare file name ($# is 1), and runs in the working
    // directory, compared through its canonical path.
    EXPECT_EQ(work.read("opened.txt"), "1|Quorvex-Protokoll.html\n" + std::filesystem::canonical(work.path()).string() + "\n");
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, MissingOpenerIsOneLineAndThePhaseGoesOn) {
    startSim();
    // An opener path that does not exist; the phase must still finish.
    auto q = start({{"QUORVEX_OPEN", "/nonexistent/browser"}});
    q->expect("Auswahl: ");
    q->sendLine("1");
    logIn(*q, sim->addr());
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?\n=> ");
    q->sendLine("n");  // no deregistration
    const std::string shown = q->expect("Auswahl: ");
    EXPECT_EQ(shown.find("deregistriert"), std::string::npos);
    EXPECT_NE(shown.find("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'\n > Das Protokoll konnte nicht "
                         "automatisch geöffnet werden. Bitte öffnen Sie 'Quorvex-Protokoll.html' selbst.\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(work.read("Quorvex_Log.txt").find("Verbinden mit"), std::string::npos);  // the log was deleted
    // Answer n: no deregister request was sent.
    for (const auto& path : sim->journalPaths()) EXPECT_NE(path, "POST /administration/perform/deregister");
    q->sendLine("9");
    q->waitExit();
}

// What the opener prints on its way to failing is its own business: the technician sees only the
// program's line saying what to do.
TEST_F(PhaseOne, TheOpenersOwnOutputStaysOffTheConsole) {
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    work.write("opener.sh",
               "#!/bin/sh\ntouch opener-ran.txt\necho 'Öffne Quorvex-Protokoll.html ...'\n"
               "echo 'xdg-open: no method available for opening' >&2\nexit 3\n");
    std::filesystem::permissions(work / "opener.sh", std::filesystem::perms::owner_all);
    auto q = start({{"QUORVEX_OPEN", (work / "opener.sh").string()}});
    q->expect("Auswahl: ");
    q->sendLine("1c");
    const std::string shown = q->expect("Auswahl: ");
    EXPECT_TRUE(work.exists("opener-ran.txt"));
    EXPECT_NE(shown.find("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'\n > Das Protokoll konnte nicht "
                         "automatisch geöffnet werden. Bitte öffnen Sie 'Quorvex-Protokoll.html' selbst.\n"),
              std::string::npos)
        << shown;
    // raw() holds every byte the terminal received, so the opener's output on neither stream
    // reached it.
    EXPECT_EQ(q->raw().find("Öffne"), std::string::npos) << shown;
    EXPECT_EQ(q->raw().find("no method available"), std::string::npos) << shown;
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseOne, FunctionTestEntriesAndTheRebootQuestion) {
    // A non-productive Konnektor makes the function test check the reference target, here the
    // simulator on port 9443.
    startSim({.scenarioPatch = {{"endpoints", {{"umgebung", {{"IS_PRODUCTIVE", false}}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("3");
    logIn(*q, sim->addr());
    const std::string shown = q->expect("Auswahl: ");
    // the reference environment's target, and the result on the console only
    EXPECT_NE(shown.find(" > [√] 'https://" + sim->addr() + ":9443/' ist erreichbar."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Ergebnis des Funktionstests:\n - Routing für Bestandsnetze: True\n - AIS:\n    - Standalone "
                         "ausgeführt: Ja\n"),
              std::string::npos)
        << shown;
    // The result stays off the log file.
    EXPECT_EQ(work.read("Quorvex_Log.txt").find("Ergebnis des Funktionstests"), std::string::npos);

    q->sendLine("2k");  // the session of entry 3 is reused
    q->expect(
        "Der Konnektor muss neu gestartet werden, um die Konfiguration abzuschließen.\nSoll dies jetzt ausgeführt "
        "werden (j/n)?");
    q->expect("=> ");
    // A capital J is taken as yes.
    q->sendLine("J");
    q->expect("Der Konnektor wird neu gestartet. Dies wird einige Zeit in Anspruch nehmen.");
    q->expect("Auswahl: ");
    // The reboot request is the last one the simulator received.
    EXPECT_EQ(sim->journalPaths().back(), "POST /administration/perform/reboot");
    q->sendLine("9");
    q->waitExit();
}

}  // namespace
}  // namespace qvx::test
