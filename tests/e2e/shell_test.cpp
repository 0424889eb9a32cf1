#include <regex>

#include "quorvex_fixture.h"

namespace qvx::test {
namespace {

TEST_F(QuorvexRun, BannerThenMenuAndTheExitEntryDeletesTheLog) {
    auto q = start();
    const std::string shown = q->expect("Auswahl: ");
    EXPECT_NE(shown.find("Konnektortausch in der Praxis"), std::string::npos);
    EXPECT_TRUE(std::regex_search(shown, std::regex("\nVersion: 0\\.9     Modus: PRODUKTIV     Ausführungszeitpunkt: "
                                                    "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\n    \n")))
        << shown;
    EXPECT_TRUE(shown.ends_with("\n" + expectedMenu(false))) << shown;
    // the banner is for the console only; the menu is logged
    const std::string log = work.read("Quorvex_Log.txt");
    EXPECT_EQ(log.find("Version: 0.9"), std::string::npos);
    EXPECT_NE(log.find("\033[33mQuorvex v0.9 (Umgebung: Einzelbetrieb)\033[0m\n-------------------\n"), std::string::npos);

    q->sendLine("99");
    q->expect("Auf Wiedersehen!");
    EXPECT_EQ(q->waitExit(), 0);
    EXPECT_FALSE(work.exists("Quorvex_Log.txt"));
}

TEST_F(QuorvexRun, ExtendedMenuTogglesAndUnknownChoicesAreRefused) {
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("5");
    EXPECT_TRUE(q->expect("Auswahl: ").ends_with(expectedMenu(true)));
    for (const char* input : {"1x", " 1", "10", "", "2A", "6"}) {
        SCOPED_TRACE(input);
        q->sendLine(input);
        const std::string answer = q->expect("Auswahl: ");
        EXPECT_TRUE(answer.starts_with(std::string(input) + "\nUnbekannte Auswahl!\n\n\n")) << answer;
    }
    q->sendLine("5");
    EXPECT_TRUE(q->expect("Auswahl: ").ends_with(expectedMenu(false)));
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

TEST_F(QuorvexRun, PasswordIsMaskedAndWrittenNowhere) {
    startSim();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2j");
    q->expect("Konnektor IP-Adresse: ");
    q->sendLine(sim->addr());
    q->expect("Konnektor Benutzername: ");
    q->sendLine(kUser);
    q->expect("Konnektor Passwort: ");
    q->send("Konnektor-Demo-X");
    q->send("\x7f");  // backspace removes the X
    q->send("1\r");
    const std::string shown = q->expect("[√] Login erfolgreich!");
    EXPECT_NE(shown.find("****************\b \b*\n"), std::string::npos) << shown;
    q->expect("Auswahl: ");
    q->sendCtrlC();
    q->expect("Fenster zu schließen.");
    q->sendLine("");
    q->waitExit();

    EXPECT_EQ(q->raw().find(kPassword), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        EXPECT_EQ(readFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
}

TEST_F(QuorvexRun, LoginOutcomesAtTheMenu) {
    struct Case {
        const char* name;
        nlohmann::ordered_json login;
        const char* message;
    };
    const Case cases[] = {
        {"success", {{"mode", "success"}}, "[√] Login erfolgreich!"},
        {"F002",
         {{"mode", "wrong_credentials"}},
         " [X] Die Zugangsdaten sind nicht korrekt oder der Benutzer ist temporär gesperrt (F002)!"},
        {"F003", {{"mode", "other_page"}}, " [X] Der Konnektor lässt die Anmeldung nicht zu (F003)!"},
        {"F001",
         {{"mode", "status"}, {"status", 503}},
         " [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSim({.scenarioPatch = {{"login", c.login}}});
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("2b");  // logs in, then asks for step 2a first
        logIn(*q, sim->addr());
        const std::string shown = q->expect("Auswahl: ");
        EXPECT_NE(shown.find("\nVerbinden mit https://" + sim->addr() + ":9443 ...\n" + c.message + "\n"), std::string::npos)
            << shown;
        q->sendLine("9");
        EXPECT_EQ(q->waitExit(), 0);
        sim.reset();
    }
}

TEST_F(QuorvexRun, EntryThreeAlwaysLogsInAnew) {
    startSim();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("3x");
    logIn(*q, sim->addr());
    q->expect("[√] Login erfolgreich!");
    q->expect("Auswahl: ");
    q->sendLine("3");
    q->expect("Konnektor IP-Adresse: ");  // a second login, though the first is still usable
    q->sendCtrlC();
    q->expect("Fenster zu schließen.");
    q->sendLine("");
    EXPECT_EQ(q->waitExit(), kExitInterrupted);
}

TEST_F(QuorvexRun, CtrlCAtAPromptEndsAfterEnterAndKeepsTheLog) {
    auto q = start();
    q->expect("Auswahl: ");
    q->sendCtrlC();
    const std::string shown = q->expect("Drücken Sie [Enter], um dieses Fenster zu schließen.");
    EXPECT_NE(shown.find("\n--------------------\nQuorvex wurde mit der Tastenkombination [Strg+C] beendet.\n"),
              std::string::npos);
    EXPECT_TRUE(q->running());  // waits for Enter
    q->sendLine("");
    EXPECT_EQ(q->waitExit(), kExitInterrupted);
    const std::string log = work.read("Quorvex_Log.txt");
    EXPECT_NE(log.find("\033[33mQuorvex wurde mit der Tastenkombination [Strg+C] beendet.\n"), std::string::npos);
}

TEST_F(QuorvexRun, CtrlCCutsAStalledRequestShort) {
    startSim({.faults = {{"login", R"({"delay_ms": 60000})"}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1a");
    logIn(*q, sim->addr());
    q->expect("Verbinden mit");
    q->sendCtrlC();
    // Without the interruption the login would run into its 20 s limit and report F001 first.
    const std::string shown = q->expect("Quorvex wurde mit der Tastenkombination [Strg+C] beendet.");
    EXPECT_EQ(shown.find("F001"), std::string::npos) << shown;
    q->sendLine("");
    EXPECT_EQ(q->waitExit(), kExitInterrupted);
}

TEST_F(QuorvexRun, EndOfInputEndsTheProgramInsteadOfLoopingForever) {
    auto q = start();
    q->expect("Auswahl: ");
    q->sendEof();
    q->expect("Die Eingabe wurde geschlossen; Quorvex wird beendet.");
    EXPECT_EQ(q->waitExit(), 1);
    EXPECT_TRUE(work.exists("Quorvex_Log.txt"));
}

TEST_F(QuorvexRun, EndOfInputAtTheMaskedPasswordPrompt) {
    startSim();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("1a");
    q->expect("Konnektor IP-Adresse: ");
    q->sendLine(sim->addr());
    q->expect("Konnektor Benutzername: ");
    q->sendLine(kUser);
    q->expect("Konnektor Passwort: ");
    q->sendEof();
    q->expect("Die Eingabe wurde geschlossen; Quorvex wird beendet.");
    EXPECT_EQ(q->waitExit(), 1);
}

}  // namespace
}  // namespace qvx::test
