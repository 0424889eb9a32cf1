// The new Konnektor read back after the set-up and compared with the snapshot of the old one.
#include <filesystem>

#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kOldSecret = "Alt-Geheimnis-4711";
constexpr const char* kNewSecret = "Neu-Geheimnis-0815";
constexpr const char* kVerification = " --- Abgleich mit der Sicherung --- ";
constexpr const char* kAllEqual = "[√] Abgleich: Alle übertragenen Einstellungen stimmen mit der Sicherung überein.";

class Verification : public QuorvexRun {
protected:
    // A protocol from phase 1 reduced to what the extension looks for.
    void writeProtocolSkeleton() {
        work.write("Quorvex-Protokoll.html", "<html>\n<!--POSTCHECK_GOES_HERE-->\n<!--POSTLOG_GOES_HERE-->\n</html>\n");
    }

    // Paths of the requests the simulator journaled from entry `from` on.
    std::vector<std::string> requestsFrom(std::size_t from) {
        std::vector<std::string> out;
        const auto journal = sim->journal();
        for (std::size_t i = from; i < journal.size(); ++i)
            out.push_back(journal[i]["method"].get<std::string>() + " " + journal[i]["path"].get<std::string>());
        return out;
    }
};

// A new Konnektor that accepts every store but keeps its own LAN DNS servers and its own VPN
// secret, and leaves one terminal inactive however it is asked: phase 2 runs through, and the
// verification names exactly these three settings, the secret without either value.
TEST_F(Verification, PhaseTwoNamesWhatTheNewKonnektorDidNotTake) {
    work.write("old_konnektor_info.json",
               recordFromScenario("old-konnektor.json", {{"vpnservice", {{"VPN_SHARED_SECRET", kOldSecret}}}}).dump());
    writeProtocolSkeleton();
    startNewKonnektor({{"endpoints", {{"vpnservice", {{"VPN_SHARED_SECRET", kNewSecret}}}}},
                       {"unapplied_fields", {{"dnsservice", {"DNS_LAN_SERVERS"}}, {"vpnservice", {"VPN_SHARED_SECRET"}}}},
                       {"terminal_settings", {{"CT_ID_0001", {{"stays_inactive", true}}}}}});
    auto q = start();
    beginPhaseTwo(*q, sim->addr());
    q->expect(" --- Funktionstest --- ");
    q->expect(kVerification);
    const std::string verdict = q->expect("\nAutomatische Konfiguration fertiggestellt in ");
    EXPECT_NE(verdict.find("[X] Abgleich: 3 Einstellung(en) weichen von der Sicherung ab (F205)!\n"
                           " > vpnservice.VPN_SHARED_SECRET: Sicherung '(verborgen)' / neuer Konnektor '(verborgen)'\n"
                           " > dnsservice.DNS_LAN_SERVERS[0]: Sicherung '192.168.178.1' / neuer Konnektor '(fehlt)'\n"
                           " > cardterminals.00:0D:F8:3A:12:02.CORRELATION: Sicherung 'ACTIV' / neuer Konnektor 'PAIRED'\n"
                           " > Beabsichtigte Änderungen durch die Einrichtung (keine Abweichung): "),
              std::string::npos)
        << verdict;
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);

    // The red line is red; no secret on the console, in the log the protocol keeps, or in the card.
    EXPECT_NE(q->raw().find("\x1b[31m[X] Abgleich: 3 Einstellung(en)"), std::string::npos);
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    for (const char* secret : {kOldSecret, kNewSecret}) {
        EXPECT_EQ(q->plain().find(secret), std::string::npos) << secret;
        EXPECT_EQ(protocol.find(secret), std::string::npos) << secret;
    }
    const auto post = protocol.find("<div id=\"funktionstest_post\"");
    const auto card = protocol.find("<div id=\"abgleich\" class=\"bigcard\">\n<h2>Abgleich alter/neuer Konnektor</h2>");
    const auto log = protocol.find("<div id=\"logfile_post\"");
    ASSERT_NE(card, std::string::npos) << protocol;
    EXPECT_LT(post, card);
    EXPECT_LT(card, log);
    EXPECT_NE(protocol.find("dnsservice.DNS_LAN_SERVERS[0]</td>", card), std::string::npos);
    EXPECT_NE(protocol.find("(verborgen)&#x27;</td>", card), std::string::npos);
    EXPECT_NE(protocol.find("F205", log), std::string::npos);  // the session log has the lines too
}

// A new Konnektor that ignores what the set-up writes on purpose and refuses the registration,
// although it already holds the contract: each such setting is a red deviation, none an expected
// change. The settings the snapshot held as the set-up writes them are compared with the snapshot,
// the registration with the card chosen in this run.
TEST_F(Verification, WhatTheSetUpWritesOnPurposeMustArrive) {
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    writeProtocolSkeleton();
    startNewKonnektor(
        {{"endpoints",
          {{"management", {{"MGM_LU_ONLINE", "DISABLE"}}},
           {"registrationservice", {{"MGM_ZGDP_CONTRACTID", "ZGD-2019-004711"}}}}},
         {"unapplied_fields", {{"clientsysteme", {"ANCL_TLS_MANDATORY", "ANCL_CAUT_MODE"}}, {"management", {"MGM_LU_ONLINE"}}}},
         {"registration", {{"refuse", true}}}});
    auto q = start();
    beginPhaseTwo(*q, sim->addr());
    q->expect(kVerification);
    const std::string verdict = q->expect("\nAutomatische Konfiguration fertiggestellt in ");
    const std::vector<std::string> deviations = {
        "management.MGM_LU_ONLINE: Sicherung 'ENABLE' / neuer Konnektor 'DISABLE'",
        "clientsysteme.ANCL_TLS_MANDATORY: Sicherung 'ENABLE' / neuer Konnektor 'DISABLE'",
        "clientsysteme.ANCL_CAUT_MODE: Sicherung 'CERTIFICATE' / neuer Konnektor 'KEINE'",
        "registrationservice.MGM_TI_ACCESS_GRANTED: Sicherung 'ENABLE' / neuer Konnektor 'DISABLE'",
        "registrationservice.MGM_ZGDP_SMCB: Einrichtung '80276883110000118001' / neuer Konnektor ''",
        "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Einrichtung '80276883110000118001' / neuer Konnektor ''"};
    std::string lines =
        "[X] Abgleich: " + std::to_string(deviations.size()) + " Einstellung(en) weichen von der Sicherung ab (F205)!\n";
    for (const auto& d : deviations) lines += " > " + d + "\n";
    EXPECT_NE(verdict.find(lines), std::string::npos) << verdict;
    // every line that names a deviation is red
    for (const auto& d : deviations) EXPECT_NE(q->raw().find("\x1b[31m > " + d + "\x1b[0m"), std::string::npos) << d;
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

// TLS was not mandatory on the old Konnektor, and the new one does not take the set-up's change: the
// deviation names the value the set-up wrote. Once the technician has the setting written again
// (entry 2g), entry 2l on its own finds nothing, and the protocol's card and summary row say so.
TEST_F(Verification, AnIntendedSettingNamesTheSetUpAndARepeatedVerificationUpdatesTheProtocol) {
    work.write("old_konnektor_info.json",
               recordFromScenario("old-konnektor.json", {{"clientsysteme", {{"ANCL_TLS_MANDATORY", "DISABLE"}}}}).dump());
    writeProtocolSkeleton();
    startNewKonnektor({{"faults", {{"json-store/clientsysteme", {{"unapplied_fields", {"ANCL_TLS_MANDATORY"}}}}}}});
    auto q = start();
    beginPhaseTwo(*q, sim->addr());
    q->expect(kVerification);
    const std::string verdict = q->expect("\nAutomatische Konfiguration fertiggestellt in ");
    EXPECT_NE(verdict.find("[X] Abgleich: 1 Einstellung(en) weichen von der Sicherung ab (F205)!\n"
                           " > clientsysteme.ANCL_TLS_MANDATORY: Einrichtung 'ENABLE' / neuer Konnektor 'DISABLE'\n"),
              std::string::npos)
        << verdict;
    q->expect("=> Protokoll wurde ergänzt -> 'Quorvex-Protokoll.html'");
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    const std::string extended = work.read("Quorvex-Protokoll.html");
    EXPECT_NE(extended.find("<td>clientsysteme.ANCL_TLS_MANDATORY</td><td>Einrichtung &#x27;ENABLE&#x27;</td>"
                            "<td>&#x27;DISABLE&#x27;</td>"),
              std::string::npos)
        << extended;
    EXPECT_NE(extended.find("<tr class=\"mit-fehlern\"><td>2l) Abgleich mit der Sicherung</td><td>mit Fehlern</td>"),
              std::string::npos);

    sim->clearFault("json-store/clientsysteme");
    q->sendLine("2g");
    q->expect("[√] TLS wurde auf verpflichtend gesetzt!");
    q->expect("Auswahl: ");
    q->sendLine("2l");
    q->expect(kVerification);
    const std::string again = q->expect("Auswahl: ");
    EXPECT_NE(again.find(std::string(kAllEqual) + "\n"), std::string::npos) << again;
    EXPECT_NE(again.find("=> Protokoll wurde ergänzt -> 'Quorvex-Protokoll.html'\n"), std::string::npos) << again;
    const std::string updated = work.read("Quorvex-Protokoll.html");
    const auto card = updated.find("<div id=\"abgleich\"");
    ASSERT_NE(card, std::string::npos);
    EXPECT_EQ(updated.find("<div id=\"abgleich\"", card + 1), std::string::npos);
    EXPECT_NE(updated.find("<li><b>Abweichungen:</b> 0</li>", card), std::string::npos);
    const std::string newCard = updated.substr(card, updated.find("<div id=\"ergebnis\"") - card);
    // TLS mandatory is now one of the intended changes; the log below keeps the earlier lines
    EXPECT_EQ(newCard.find("Einrichtung &#x27;"), std::string::npos) << newCard;
    EXPECT_NE(newCard.find("<tr class=\"beabsichtigt\"><td>clientsysteme.ANCL_TLS_MANDATORY</td><td>&#x27;DISABLE&#x27;</td>"
                           "<td>&#x27;ENABLE&#x27;</td></tr>"),
              std::string::npos)
        << newCard;
    EXPECT_NE(updated.find("<tr class=\"erledigt\"><td>2l) Abgleich mit der Sicherung</td><td>erledigt</td><td></td></tr>"),
              std::string::npos);
    // the rest of the page is what phase 2 left
    EXPECT_EQ(updated.substr(0, card), extended.substr(0, extended.find("<div id=\"abgleich\"")));
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
}

// The names under which Konnektors keep secrets, changed on the new Konnektor: every one is a
// deviation, and none of their values shows on the console, in the log or in the protocol.
TEST_F(Verification, SecretsUnderTheNamesKonnektorsUseStayHidden) {
    const std::vector<std::string> names = {"VPN_PSK",  "vpnPassword", "apiKeyList", "VPNPassword", "VPN_Password2",
                                            "VPN_PIN2", "VPN_AUTH",    "PSKs",       "ApiTokens",   "Passwort"};
    const auto secrets = [](const std::string& era) {
        const auto value = [&](int n) { return era + "-Geheimnis-" + std::to_string(n); };
        return Json{{"VPN_PSK", value(1)},
                    {"vpnPassword", value(2)},
                    {"apiKeyList", {value(3)}},
                    {"VPNPassword", value(4)},
                    {"VPN_Password2", value(5)},
                    {"VPN_PIN2", value(6)},
                    {"VPN_AUTH", {{"BENUTZER", "techniker"}, {"Kennwort", value(7)}, {"PUK", value(8)}}},
                    {"PSKs", {value(9)}},
                    {"ApiTokens", {value(10)}},
                    {"Passwort", value(11)}};
    };
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json", {{"vpnservice", secrets("Alt")}}).dump());
    writeProtocolSkeleton();
    startNewKonnektor({{"endpoints", {{"vpnservice", secrets("Neu")}}}, {"unapplied_fields", {{"vpnservice", names}}}});
    auto q = start();
    beginPhaseTwo(*q, sim->addr());
    q->expect(kVerification);
    const std::string verdict = q->expect("\nAutomatische Konfiguration fertiggestellt in ");
    std::string lines = "[X] Abgleich: 11 Einstellung(en) weichen von der Sicherung ab (F205)!\n";
    for (const char* path : {"VPN_PSK", "vpnPassword", "apiKeyList[0]", "VPNPassword", "VPN_Password2", "VPN_PIN2",
                             "VPN_AUTH.Kennwort", "VPN_AUTH.PUK", "PSKs[0]", "ApiTokens[0]", "Passwort"})
        lines += " > vpnservice." + std::string(path) + ": Sicherung '(verborgen)' / neuer Konnektor '(verborgen)'\n";
    EXPECT_NE(verdict.find(lines), std::string::npos) << verdict;
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    const std::string log = work.read("Quorvex_Log.txt");
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    EXPECT_NE(log.find("vpnservice.VPN_AUTH.PUK: Sicherung '(verborgen)'"), std::string::npos);
    EXPECT_NE(protocol.find("<td>vpnservice.VPN_AUTH.PUK</td><td>Sicherung &#x27;(verborgen)&#x27;</td>"), std::string::npos);
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    for (const char* era : {"Alt-Geheimnis", "Neu-Geheimnis"}) {
        EXPECT_EQ(q->plain().find(era), std::string::npos) << era;
        EXPECT_EQ(log.find(era), std::string::npos) << era;
        EXPECT_EQ(protocol.find(era), std::string::npos) << era;
    }
}

// Entry 2l on its own reads and compares, and writes nothing: not to the Konnektor, not to the
// snapshot. What it read is kept beside the snapshot, for the owner only, an earlier copy under
// its time stamp.
TEST_F(Verification, EntryReadsComparesAndWritesNothing) {
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    const std::string snapshot = work.read("old_konnektor_info.json");
    startNewKonnektor();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("5");
    q->expect("     2l) Abgleich mit der Sicherung\n");
    q->expect("Auswahl: ");
    q->sendLine("2l");
    logIn(*q, sim->addr());
    q->expect(" > Bitte prüfen Sie erst die Vorbedingungen, indem Sie Schritt (2a) ausführen!");
    q->expect("Auswahl: ");
    q->sendLine("2a");
    q->expect("[√] Vorbedingungen geprüft!");
    q->expect("Auswahl: ");

    const std::size_t mark = sim->journal().size();
    q->sendLine("2l");
    q->expect(kVerification);
    // Nothing was set up: the new Konnektor's own settings deviate, among them its terminal list.
    q->expect("Einstellung(en) weichen von der Sicherung ab (F205)!");
    q->expect(" > cardterminals.00:17:A4:5C:07:9E: Sicherung '192.168.178.33' / neuer Konnektor '(fehlt)'");
    q->expect("Auswahl: ");
    const auto requests = requestsFrom(mark);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_TRUE(request.starts_with("GET /administration/json-")) << request;
        EXPECT_EQ(request.find("json-store"), std::string::npos) << request;
    }
    EXPECT_EQ(work.read("old_konnektor_info.json"), snapshot);
    const std::string saved = work.read("new_konnektor_info.json");
    EXPECT_TRUE(saved.starts_with("{\"umgebung\": {\"ROLE\": \"SuperAdmin\"")) << saved;
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    EXPECT_EQ(fs::status(work / "new_konnektor_info.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    q->sendLine("2l");
    q->expect(kVerification);
    q->expect("Auswahl: ");
    std::size_t earlier = 0;
    for (const auto& entry : fs::directory_iterator(work.path()))
        if (entry.path().filename().string().starts_with("new_konnektor_info_")) ++earlier;
    EXPECT_EQ(earlier, 1u);
    EXPECT_EQ(work.read("old_konnektor_info.json"), snapshot);
    q->sendLine("9");
    q->waitExit();
}

}  // namespace
}  // namespace qvx::test
