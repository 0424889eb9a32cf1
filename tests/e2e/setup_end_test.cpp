// Phase 2 reaches its end whatever happens after the preconditions, sums up what each step did and
// completes the protocol before it asks for the restart.
#include <algorithm>
#include <filesystem>

#include "quorvex_fixture.h"
#include "setup_driver.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kSummary = "\n --- Ergebnis der Einrichtung --- \n";

class SetupEnd : public QuorvexRun {
protected:
    void SetUp() override {
        work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
        work.write("Quorvex-Protokoll.html",
                   "<html>\n<div class=\"navigation\">\n<span><a href=\"#status\">Status</a></span>\n</div>\n"
                   "<!--POSTCHECK_GOES_HERE-->\n<!--POSTLOG_GOES_HERE-->\n</html>\n");
    }

    // Phase 2 up to the restart question; what was shown.
    std::string upToTheRestartQuestion(PtySession& q) {
        q.expect("Auswahl: ");
        std::string shown;
        EXPECT_EQ(driveSetup(q, sim->addr(), shown), SetupStop::RestartQuestion) << shown;
        return shown;
    }
};

// A swap in which nothing fails: every step done (2i has nothing to do without practice software),
// no red line; at the restart question the protocol already holds the post-check, the verification
// and the summary; "n" says what is left to do; the verification can be repeated at once.
TEST_F(SetupEnd, CleanSwapIsSummedUpAndTheProtocolIsCompleteBeforeTheRestart) {
    startNewKonnektor();
    auto q = start();
    const std::string shown = upToTheRestartQuestion(*q);
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    const std::size_t summary = shown.find(kSummary);
    ASSERT_NE(summary, std::string::npos) << shown;
    EXPECT_LT(shown.find(" --- Abgleich mit der Sicherung --- "), summary);
    EXPECT_LT(summary, shown.find("\nAutomatische Konfiguration fertiggestellt in "));
    EXPECT_NE(shown.find(std::string(kSummary) + "\n" +
                             "  2b) Endpunkte konfigurieren: erledigt\n"
                             "  2c) Zertifikatsdienst einrichten: erledigt\n"
                             "  2d) Kartenterminals einrichten: erledigt\n"
                             "  2e) SMC-B Karten mit Telematik-ID anzeigen: erledigt\n"
                             "  2f) SMC-B PIN-Verifizierung: erledigt\n"
                             "  2g) Authentifizierung (inkl. TLS) einrichten: erledigt\n"
                             "  2h) Neuen Konnektor registrieren: erledigt\n"
                             "  2i) AIS-Konfiguration (inkl. Clientsystem Zertifikat): übersprungen\n"
                             "     -> Praxissoftware bzw. Clientsysteme von Hand auf den neuen Konnektor einrichten\n"
                             "  2j) Post-Check ausführen: erledigt\n"
                             "  2l) Abgleich mit der Sicherung: erledigt\n",
                         summary),
              std::string::npos)
        << shown.substr(summary);
    EXPECT_NE(q->raw().find("\x1b[32m  2b) Endpunkte konfigurieren: erledigt\x1b[0m"), std::string::npos);
    EXPECT_EQ(q->raw().find("\x1b[31m"), std::string::npos) << "a red line in a swap where nothing failed";

    std::size_t at = 0;
    for (const char* part : {"<a href=\"#abgleich\">", "<a href=\"#ergebnis\">", "<div id=\"funktionstest_post\"",
                             "<div id=\"abgleich\"", "<div id=\"ergebnis\"", "<div id=\"logfile_post\""}) {
        const auto found = protocol.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << protocol;
        at = found;
    }
    EXPECT_NE(protocol.find("<tr class=\"erledigt\"><td>2b) Endpunkte konfigurieren</td><td>erledigt</td><td></td></tr>"),
              std::string::npos);
    EXPECT_NE(protocol.find("Automatische Konfiguration fertiggestellt in "), std::string::npos);  // the log up to here

    q->sendLine("n");
    q->expect(" > Bitte starten Sie den Konnektor später neu, um die Einrichtung abzuschließen.");
    q->expect("Auswahl: ");
    EXPECT_EQ(work.read("Quorvex-Protokoll.html"), protocol);  // the restart lines reach the log only
    q->sendLine("2l");
    const std::string again = q->expect("Auswahl: ");
    EXPECT_NE(again.find("[√] Abgleich: Alle übertragenen Einstellungen stimmen mit der Sicherung überein."), std::string::npos)
        << again;
    EXPECT_EQ(again.find("Schritt (2a)"), std::string::npos);
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

// The web administration ends the session while the technician confirms the first pairing at the
// terminal: Quorvex signs in again once, quietly, and the rest of the phase goes through with one
// registration.
TEST_F(SetupEnd, ASessionEndedDuringThePairingWaitIsRenewed) {
    startNewKonnektor();
    sim->setFault("perform/pair-ct", {{"end_session", true}, {"times", 1}});
    auto q = start();
    const std::string shown = upToTheRestartQuestion(*q);
    const std::string renewed = " > Die Sitzung am Konnektor war beendet – Quorvex hat sich erneut angemeldet.\n";
    const auto first = shown.find(renewed);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_EQ(shown.find(renewed, first + 1), std::string::npos) << shown;
    const auto summary = shown.find(kSummary);
    ASSERT_NE(summary, std::string::npos) << shown;
    for (const char* line :
         {"  2d) Kartenterminals einrichten: erledigt\n", "  2f) SMC-B PIN-Verifizierung: erledigt\n",
          "  2g) Authentifizierung (inkl. TLS) einrichten: erledigt\n", "  2h) Neuen Konnektor registrieren: erledigt\n"})
        EXPECT_NE(shown.find(line, summary), std::string::npos) << line << shown.substr(summary);
    const auto paths = sim->journalPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST /j_security_check"), 2) << "the login and one sign-in again";
    EXPECT_EQ(sim->counters().registrations, 1);
    EXPECT_EQ(q->raw().find(kPassword), std::string::npos);
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

// An unexpected failure in one step, a file that cannot be written in another, ONLINE refused at
// the end of the card-terminal step: each ends only its step, the phase goes on, switches ONLINE on
// before its post-check, sums up and completes the protocol.
TEST_F(SetupEnd, FailuresAfterThePreconditionsEndOnlyTheirStep) {
    startNewKonnektor();
    // the card list answered with bytes that are no text, once
    sim->setFault("json-data/cards",
                  {{"status", 200}, {"body_base64", "/w=="}, {"content_type", "application/json"}, {"times", 1}});
    // the third store of the management area is the card-terminal step's switch-on of ONLINE
    sim->setFault("json-store/management", {{"status", 500}, {"body", "nein"}, {"skip", 2}, {"times", 1}});
    // a folder where the trust list is to be written
    fs::create_directories(work / "TSL.xml" / "belegt");
    auto q = start();
    const std::string shown = upToTheRestartQuestion(*q);

    EXPECT_NE(shown.find("[X] Die Datei 'TSL.xml' kann nicht geschrieben werden! Bitte prüfen Sie die Schreibrechte im "
                         "aktuellen Verzeichnis.\n"),
              std::string::npos)
        << shown;
    const auto failure = shown.find("Während der Ausführung von Quorvex ist ein unbekannter Fehler aufgetreten (F999):");
    ASSERT_NE(failure, std::string::npos) << shown;
    EXPECT_NE(shown.find("\nDie Einrichtung wird mit dem nächsten Schritt fortgesetzt.\n", failure), std::string::npos);
    EXPECT_EQ(shown.find("Drücken Sie [Enter], um zum Menü zurückzukehren."), std::string::npos);
    const auto refused = shown.find("[X] Leistungsumfang ONLINE ist weiterhin deaktiviert! Bitte aktivieren Sie ihn von Hand.");
    const auto onAgain = shown.find("[√] Leistungsumfang ONLINE wurde wieder aktiviert!", refused);
    ASSERT_NE(refused, std::string::npos) << shown;
    EXPECT_LT(onAgain, shown.find(" --- Funktionstest --- ", refused));
    EXPECT_EQ(sim->state()["endpoints"]["management"]["MGM_LU_ONLINE"], "ENABLE");

    const auto summary = shown.find(kSummary);
    ASSERT_NE(summary, std::string::npos) << shown;
    const std::string lines = shown.substr(summary);
    EXPECT_NE(lines.find("  2c) Zertifikatsdienst einrichten: nicht erledigt\n     -> TSL, CRL und BNetzA-VL von Hand"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("  2d) Kartenterminals einrichten: mit Fehlern\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  2e) SMC-B Karten mit Telematik-ID anzeigen: nicht erledigt\n"), std::string::npos) << lines;
    // the card listing inside the registration is quiet about the new card left out of the model
    EXPECT_NE(lines.find("  2h) Neuen Konnektor registrieren: erledigt\n"), std::string::npos) << lines;
    EXPECT_EQ(sim->counters().registrations, 1);
    EXPECT_NE(q->raw().find("\x1b[31m  2e) SMC-B Karten mit Telematik-ID anzeigen: nicht erledigt\x1b[0m"), std::string::npos);
    EXPECT_NE(q->raw().find("\x1b[33m  2d) Kartenterminals einrichten: mit Fehlern\x1b[0m"), std::string::npos);
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    EXPECT_NE(protocol.find("<tr class=\"abweichung\"><td>2e) SMC-B Karten mit Telematik-ID anzeigen</td><td>nicht "
                            "erledigt</td>"),
              std::string::npos);
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

}  // namespace
}  // namespace qvx::test
