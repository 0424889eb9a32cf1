/*
 * Starts the built program under a pseudo-terminal for end-to-end tests and drives its dialogue.
 * quorvexEnvironment builds the variables every run gets: outside hosts at loopback and, when a
 * simulator runs, at its ports. start adds a test's own variables and an optional launcher to
 * these. Each dialogue helper waits for a prompt with expect before it sends the answer with
 * sendLine, so the helpers must be called in the order the program asks. expectedMenu rebuilds the
 * main menu's text so it can be compared with the program's output.
 */
#include "quorvex_fixture.h"

namespace qvx::test {

Environment quorvexEnvironment(const SimProcess* sim) {
    Environment env = {
        {"QUORVEX_PAUSE_SCALE", "0"},
        {"QUORVEX_OPEN", ""},
        {"QUORVEX_HOST_TSL", "127.0.0.1:9"},
        {"QUORVEX_HOST_TSL_REF", "127.0.0.1:9"},
        {"QUORVEX_HOST_TSL_TESTREF", "127.0.0.1:9"},
        {"QUORVEX_HOST_CRL", "127.0.0.1:9"},
        {"QUORVEX_HOST_CRL_TESTREF", "127.0.0.1:9"},
        {"QUORVEX_HOST_BNETZA", "127.0.0.1:9"},
        {"QUORVEX_HOST_ROUTING", "127.0.0.1:9"},
        {"QUORVEX_HOST_ROUTING_REF", "127.0.0.1:9"},
    };
    // The simulator's address is appended after the loopback default of the same name, so the list
    // holds both names, with the simulator's entry later.
    if (sim) {  // the routing test reaches the simulator's routing targets
        const std::string target = sim->addr() + ":" + std::to_string(sim->port());
        env.emplace_back("QUORVEX_HOST_ROUTING", target);
        env.emplace_back("QUORVEX_HOST_ROUTING_REF", target);
    }
    // A zero port means the simulator does not serve it, so each block runs only for ports it
    // opened. TSL and BNetzA use the HTTPS download port, so curl is given the simulator's CA
    // file.
    if (sim && sim->downloadPort()) {  // and its download servers, trusted through its test CA
        const std::string https = sim->addr() + ":" + std::to_string(sim->downloadPort());
        for (const char* v : {"QUORVEX_HOST_TSL", "QUORVEX_HOST_TSL_REF", "QUORVEX_HOST_TSL_TESTREF", "QUORVEX_HOST_BNETZA"})
            env.emplace_back(v, https);
        env.emplace_back("CURL_CA_BUNDLE", sim->caFile().string());
    }
    // The CRL hosts get the plain HTTP port instead of the download port.
    if (sim && sim->httpPort()) {
        const std::string http = sim->addr() + ":" + std::to_string(sim->httpPort());
        env.emplace_back("QUORVEX_HOST_CRL", http);
        env.emplace_back("QUORVEX_HOST_CRL_TESTREF", http);
    }
    if (sim && sim->soapPort()) env.emplace_back("QUORVEX_SOAP_PORT", std::to_string(sim->soapPort()));
    return env;
}

std::unique_ptr<PtySession> QuorvexRun::start(Environment env) {
    PtyOptions options;
    options.program = program;
    // With a launcher, its first word becomes the program and quorvex's path its last argument:
    // launcher {"a", "b"} runs "a b <program>".
    if (!launcher.empty()) {
        options.program = launcher.front();
        options.args.assign(launcher.begin() + 1, launcher.end());
        options.args.emplace_back(program);
    }
    options.cwd = work.path();
    options.env = quorvexEnvironment(sim.get());
    // The test's own variables come after the defaults, so a name set in both places appears
    // twice, with the test's value last.
    for (auto& e : env) options.env.push_back(std::move(e));
    options.unsetEnv = kUnsetForQuorvex;
    return std::make_unique<PtySession>(std::move(options));
}

void QuorvexRun::startNewKonnektor(nlohmann::ordered_json patch) {
    // Fixed ports, so every new-Konnektor run serves downloads, HTTP and SOAP at the same numbers.
    startSim({.scenario = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json",
              .downloadPort = 4443,
              .httpPort = 8080,
              .soapPort = 8443,
              .scenarioPatch = std::move(patch)});
}

void QuorvexRun::finishPhaseOne(PtySession& q) {
    q.expect("(j/n)?");
    q.sendLine("j");
    q.expect("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'");
    q.expect("Auswahl: ");
    // Entry 9 leaves the program, and a clean phase 1 must end with exit code 0.
    q.sendLine("9");
    EXPECT_EQ(q.waitExit(), 0);
}

void QuorvexRun::pairBothTerminals(PtySession& q) {
    // The card-terminal step asks once for each of the two terminals, so both prompts must be
    // answered or the next expect waits in vain.
    for (int i = 0; i < 2; ++i) {
        q.expect(" > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ...");
        q.sendLine("");
    }
}

void QuorvexRun::beginPhaseTwo(PtySession& q, const std::string& address, const std::string& password) {
    q.expect("Auswahl: ");
    q.sendLine("2");
    logIn(q, address, password);
    pairBothTerminals(q);
    // This prompt follows a list whose last line ends in ')'; answering 1 picks the first SMC-B.
    q.expect(")\n => ");
    q.sendLine("1");
}

void QuorvexRun::logIn(PtySession& q, const std::string& address, const std::string& password) {
    q.expect("Konnektor IP-Adresse: ");
    q.sendLine(address);
    q.expect("Konnektor Benutzername: ");
    q.sendLine(kUser);
    q.expect("Konnektor Passwort: ");
    q.sendLine(password);
}

std::string expectedMenu(bool extended) {
    std::string m = "Quorvex v0.9 (Umgebung: Einzelbetrieb)\n-------------------\n";
    m += " 1) Alle Schritte für den alten Konnektor ausführen\n";
    // Sub-entries appear only in the extended menu.
    if (extended)
        m += "     1a) Informationen vom altem Konnektor sichern\n"
             "     1b) Alten Konnektor deregistrieren\n"
             "     1c) HTML-Protokoll erstellen\n";
    m += "\n 2) Neuen Konnektor einrichten\n";
    if (extended)
        m += "     2a) Vorbedingungen checken\n"
             "     2b) Endpunkte konfigurieren\n"
             "     2c) Zertifikatsdienst einrichten\n"
             "     2d) Kartenterminals einrichten\n"
             "     2e) SMC-B Karten mit Telematik-ID anzeigen\n"
             "     2f) SMC-B PIN-Verifizierung\n"
             "     2g) Authentifizierung (inkl. TLS) einrichten\n"
             "     2h) Neuen Konnektor registrieren\n"
             "     2i) AIS-Konfiguration (inkl. Clientsystem Zertifikat)\n"
             "     2j) Post-Check ausführen\n"
             "     2k) Konnektor neustarten\n"
             "     2l) Abgleich mit der Sicherung\n";
    m += "\n 3) Pre-/Post-Check ausführen (Funktionstest)\n\n 4) KIM-Debug Skript ausführen\n\n";
    // Entry 5's label switches between hiding and showing the extended menu.
    m += extended ? " 5) Erweitertes Menü verbergen\n" : " 5) Erweitertes Menü anzeigen\n";
    m += "\n 9) Skript beenden\n\nAuswahl: ";
    return m;
}

}  // namespace qvx::test
