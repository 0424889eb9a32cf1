#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// What step 2i says without practice software, instead of a green line.
constexpr const char* kNoPracticeSoftware =
    "[!] Keine Praxissoftware gefunden – bitte die Clientsysteme von Hand auf den neuen Konnektor einrichten!";

class PhaseTwo : public QuorvexRun {
protected:
    // The snapshot phase 1 saves for the simulated old Konnektor, written straight to the file.
    void writeSnapshot(const Json& endpointPatch = Json::object()) {
        work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json", endpointPatch).dump());
    }

    // The configuration areas written, in order, with their bodies.
    std::vector<std::pair<std::string, Json>> stores() {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : sim->journal()) {
            constexpr std::string_view kStore = "/administration/json-store/";
            const std::string path = e["path"];
            if (path.starts_with(kStore)) out.emplace_back(path.substr(kStore.size()), Json::parse(e["body"].get<std::string>()));
        }
        return out;
    }

    std::vector<std::string> requestsTo(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& e : sim->journal())
            if (e["path"].get<std::string>().starts_with(prefix)) out.push_back(e["body"].get<std::string>());
        return out;
    }

    // The SMC-B's expiry date as the new Konnektor lists it.
    std::string expiryOf(const std::string& iccsn) {
        const Json state = sim->state();
        for (const auto& card : state["endpoints"]["cards"]["rows"])
            if (card["ICCSN"] == iccsn) return card["CERTEXPIRATIONDATE"];
        ADD_FAILURE() << "no card " << iccsn;
        return "";
    }

    // From the practice-software step to the end: post-check, no reboot, leave.
    static void finishWithoutReboot(PtySession& q) {
        q.expect(kNoPracticeSoftware);
        q.expect(" --- Funktionstest --- ");
        q.expect("\nAutomatische Konfiguration fertiggestellt in ");
        q.expect("Soll dies jetzt ausgeführt werden (j/n)?");
        q.sendLine("n");
        q.expect("Auswahl: ");
        q.sendLine("9");
        EXPECT_EQ(q.waitExit(), 0);
    }
};

TEST_F(PhaseTwo, WholeSwapFromTheOldToTheNewKonnektor) {
    // Phase 1 against the old Konnektor.
    startSim();
    const std::string addr = sim->addr();
    {
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("1");
        logIn(*q, addr);
        finishPhaseOne(*q);
    }
    const std::string snapshot = work.read("old_konnektor_info.json");
    sim->stop();

    // The swap: the new Konnektor answers at the same address.
    startNewKonnektor();
    ASSERT_EQ(sim->addr(), addr);
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2");
    q->expect(" > Alle verfügbaren SMC-B-Karten (auch neue) sind eingesteckt.");
    logIn(*q, addr);
    q->expect("[√] Vorbedingungen geprüft!");
    q->expect("[√] Endpunkte konfiguriert!");
    q->expect("[√] BNetzA-VL wurde hochgeladen!");
    pairBothTerminals(*q);
    q->expect("[√] Leistungsumfang ONLINE wurde wieder aktiviert!");
    const std::string summary = q->expect(")\n => ");
    EXPECT_NE(summary.find("SMC-B Zusammenfassung mit TelematikIDs:\n> Praxis Dr. med. Jürgen Müller\n -> ICCSN: "
                           "80276883110000118001\n -> Ablaufdatum: " +
                           expiryOf("80276883110000118001") + "\n => TelematikID: 1-2-ARZT-MuellerJ-01\n\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("   1) Praxis Dr. med. Jürgen Müller (ICCSN: 80276883110000118001)"), std::string::npos);
    q->sendLine("1");
    q->expect("[√] SMC-B-Pin wurde erfolgreich geändert!");
    // the old Konnektor's settings, stored just before, already make TLS mandatory
    q->expect("[√] TLS ist bereits verpflichtend -> Keine Änderung");
    q->expect("[√] Der Konnektor wurde erfolgreich registriert!");
    q->expect("[√] VPN zur TI wurde aufgebaut!");
    finishWithoutReboot(*q);
    // read back, the new Konnektor holds what the old one had
    const std::string shown = q->plain();
    const auto verification = shown.find(" --- Abgleich mit der Sicherung --- \n");
    ASSERT_NE(verification, std::string::npos);
    EXPECT_NE(shown.find("\n[√] Abgleich: Alle übertragenen Einstellungen stimmen mit der Sicherung überein.\n > Beabsichtigte "
                         "Änderungen durch die Einrichtung (keine Abweichung): ",
                         verification),
              std::string::npos)
        << shown.substr(verification);

    // The order of the writes: lowered requirements, eleven areas, ONLINE off, the remapped model,
    // ONLINE on, the new SMC-B, authentication, network settings.
    std::vector<std::string> names;
    for (const auto& [name, body] : stores()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"signservice", "cardservice", "cardterminalservice", "certificateservice",
                                               "protocolservice", "vpnservice", "dnsservice", "management", "fmvsdm",
                                               "usermanagement", "update", "infomodell", "management", "infomodell", "management",
                                               "infomodell", "clientsysteme", "signservice", "lanwanservice"}));
    const Json state = sim->state()["endpoints"];
    // every terminal reference carries the new ID of its own terminal (found again by MAC address)
    EXPECT_EQ(state["infomodell"]["KT2M"].dump(),
              R"([{"ID_L":"Mandant-Mueller","ID_R":"CT_ID_0002"},{"ID_L":"Mandant-Weiss","ID_R":"CT_ID_0002"},)"
              R"({"ID_L":"Mandant-Weiss","ID_R":"CT_ID_0001"},{"ID_L":"Mandant-Weiss","ID_R":"CT_ID_0004"}])");
    EXPECT_EQ(state["management"]["MGM_LU_ONLINE"], "ENABLE");
    EXPECT_EQ(state["clientsysteme"]["ANCL_TLS_MANDATORY"], "ENABLE");
    EXPECT_EQ(state["clientsysteme"]["ANCL_CAUT_MANDATORY"], "ENABLE");
    EXPECT_EQ(state["clientsysteme"]["ANCL_CAUT_MODE"], "CERTIFICATE");
    EXPECT_EQ(state["clientsysteme"]["ANCL_DVD_OPEN"], "ENABLE");
    EXPECT_EQ(state["signservice"]["SAK_COMFORT_SIGNATURE"], "ENABLE");
    EXPECT_EQ(state["signservice"]["SAK_COMFORT_SIGNATURE_MAX"], "250");
    EXPECT_EQ(state["signservice"]["SAK_COMFORT_SIGNATURE_TIMER"], "24");
    EXPECT_EQ(state["registrationservice"]["MGM_ZGDP_CONTRACTID"], "ZGD-2019-004711");
    EXPECT_EQ(requestsTo("/administration/perform/register"),
              std::vector<std::string>{R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})"});
    EXPECT_EQ(state["lanwanservice"]["ANLW_LAN_IP_ADDRESS"], "192.168.178.10");
    for (const char* terminal : {"CT_ID_0001", "CT_ID_0002", "CT_ID_0003", "CT_ID_0004"}) {
        bool active = false;
        for (const auto& row : state["cardterminals"]["rows"])
            if (row["CTID"] == terminal) active = row["CORRELATION"] == "ACTIV";
        EXPECT_TRUE(active) << terminal;
    }
    EXPECT_EQ(sim->state()["uploads"].size(), 3u);  // the TSL, the CRL and the BNetzA-VL

    // the snapshot is never rewritten in phase 2; the protocol gained the post-check and the log
    EXPECT_EQ(work.read("old_konnektor_info.json"), snapshot);
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    EXPECT_EQ(protocol.find("<!--POSTCHECK_GOES_HERE-->"), std::string::npos);
    EXPECT_EQ(protocol.find("<!--POSTLOG_GOES_HERE-->"), std::string::npos);
    EXPECT_NE(protocol.find("id=\"funktionstest_post\""), std::string::npos);
    const auto card = protocol.find("<h2>Abgleich alter/neuer Konnektor</h2>\n<ul>\n<li><b>Zeitpunkt des Abgleichs:</b> ");
    ASSERT_NE(card, std::string::npos);
    EXPECT_NE(protocol.find("</li>\n<li><b>Abweichungen:</b> 0</li>", card), std::string::npos);
    const auto log2 = protocol.find("id=\"logfile_post\"");
    ASSERT_NE(log2, std::string::npos);
    EXPECT_NE(protocol.find("Der Konnektor wurde erfolgreich registriert!", log2), std::string::npos);
    // phase 1's notice to print the page before phase 2 is gone, and phase 2 says it added to it
    EXPECT_EQ(protocol.find("<div class=\"modal\">"), std::string::npos);
    EXPECT_NE(shown.find("\n=> Protokoll wurde ergänzt -> 'Quorvex-Protokoll.html'\n"), std::string::npos);
    EXPECT_EQ(shown.find("AIS-Konfiguration abgeschlossen"), std::string::npos);
}

TEST_F(PhaseTwo, Version5RecordIsConvertedForAVersion4Konnektor) {
    writeSnapshot({{"infoservice", {{"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "5.1.0"}}}});
    startNewKonnektor();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2a");
    logIn(*q, sim->addr());
    q->expect("Konvertiere PTV5-Informationen für neuen Konnektor mit PTV4 ...\n[√] Vorbedingungen geprüft!");
    q->expect("Auswahl: ");
    q->sendLine("2b");
    q->expect("[√] Endpunkte konfiguriert!");
    q->expect("Auswahl: ");
    for (const auto& [name, body] : stores()) {
        if (name == "certificateservice") {
            EXPECT_FALSE(body.contains("CERT_TSL_DOWNLOAD_ADDRESS_INTERNET_BU"));
            EXPECT_FALSE(body.contains("CERT_TSL_IP_ADDRESS_INTERNET_BU"));
            EXPECT_GT(body.size(), 2u);
        }
    }
    // the record in memory keeps the change for later entries, the file does not
    q->sendLine("2g");
    q->expect("[√] TLS ist bereits verpflichtend -> Keine Änderung");
    q->expect("Auswahl: ");
    const auto all = stores();
    const auto clients = std::find_if(all.rbegin(), all.rend(), [](const auto& s) {
        return s.first == "clientsysteme" && s.second.contains("ANCL_CAUT_MODE") && s.second["ANCL_CAUT_MODE"] == "CERTIFICATE";
    });
    ASSERT_NE(clients, all.rend());
    EXPECT_FALSE(clients->second.contains("ANCL_CERTIFICATE_USED"));
    EXPECT_NE(work.read("old_konnektor_info.json").find("ANCL_CERTIFICATE_USED"), std::string::npos);
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseTwo, NewerKonnektorThanTheOldOneStopsWithF202) {
    writeSnapshot();
    startNewKonnektor({{"endpoints", {{"infoservice", {{"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "5.0.2"}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2");
    logIn(*q, sim->addr());
    const std::string shown = q->expect("Auswahl: ");
    EXPECT_NE(shown.find("Achtung: Die Versionsprüfung hat ergeben, dass die Produktversion des neuen Konnektors (Version "
                         "5) nicht mit der des alten Konnektors (Version 4) übereinstimmt (F202)! Dies muss vor dem Tausch "
                         "des Konnektors sichergestellt werden!"),
              std::string::npos)
        << shown;
    for (const auto& e : sim->journal()) {
        const std::string path = e["path"];
        EXPECT_FALSE(path.starts_with("/administration/json-store/") || path.starts_with("/administration/perform/")) << path;
    }
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseTwo, ReferenceEnvironmentSkipsTheNetworkSettings) {
    writeSnapshot();
    startNewKonnektor({{"endpoints", {{"umgebung", {{"IS_PRODUCTIVE", false}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2a");
    logIn(*q, sim->addr());
    q->expect("Auswahl: ");
    q->sendLine("2h");  // before 2f: no SMC-B chosen yet
    q->expect(" > Bitte verifizieren Sie erst eine SMC-B, indem Sie Schritt (2f) ausführen!");
    q->expect("Auswahl: ");
    q->sendLine("2f");
    q->expect(")\n => ");
    q->sendLine("2");  // Dr. Weiß: PIN verified
    q->expect("[√] SMC-B-Pin ist verifiziert!");
    q->expect("Auswahl: ");
    q->sendLine("2h");
    q->expect("[√] Der Konnektor wurde erfolgreich registriert!");
    q->expect("Das Setzen des Endpunktes 'lanwanservice' wird in der Referenzumgebung übersprungen.");
    q->expect("Auswahl: ");
    for (const auto& [name, body] : stores()) EXPECT_NE(name, "lanwanservice");
    EXPECT_EQ(requestsTo("/administration/perform/register"),
              std::vector<std::string>{R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118002"})"});
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseTwo, FailedPinStepStillRunsTheLaterSteps) {
    writeSnapshot();
    work.write("Quorvex-Protokoll.html", "<html><!--POSTCHECK_GOES_HERE--><!--POSTLOG_GOES_HERE--></html>");
    startNewKonnektor({{"card_settings", {{"3e7f1a90-5c2d-4b86-9f14-a2d6e8c0b571", {{"refuse", {"change-pin"}}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2");
    logIn(*q, sim->addr());
    pairBothTerminals(*q);
    q->expect(")\n => ");
    q->sendLine("1");  // Dr. Müller: transport PIN, whose change the card refuses
    q->expect("[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F265)!");
    q->expect("[X] Keine SMCB für die Registration verfügbar (F222)!");
    q->expect(" > Konfiguriere Endpunkt 'lanwanservice'");
    q->expect(kNoPracticeSoftware);
    q->expect(" --- Funktionstest --- ");
    q->expect("(j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    EXPECT_TRUE(requestsTo("/administration/perform/register").empty());
    EXPECT_NE(work.read("Quorvex-Protokoll.html").find("funktionstest_post"), std::string::npos);
    q->sendLine("9");
    q->waitExit();
}

TEST_F(PhaseTwo, EntriesOneByOneWorkOnTheRememberedRecord) {
    writeSnapshot();
    startNewKonnektor();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2c");  // needs 2a first
    logIn(*q, sim->addr());
    q->expect(" > Bitte prüfen Sie erst die Vorbedingungen, indem Sie Schritt (2a) ausführen!");
    q->expect("Auswahl: ");
    EXPECT_TRUE(stores().empty());

    for (const char* entry : {"2a", "2b", "2c"}) {
        q->sendLine(entry);
        q->expect("Auswahl: ");
    }
    // 2c switched ONLINE off in the remembered record; 2d switches it on again and stores the
    // record's whole "management" area with the remapped model before it
    q->sendLine("2d");
    pairBothTerminals(*q);
    q->expect("Auswahl: ");
    const auto all = stores();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].first, "infomodell");
    EXPECT_EQ(all[all.size() - 2].second["KARTENTERMINALS"][0]["ID"], "CT_ID_0002");
    EXPECT_EQ(all.back().first, "management");
    EXPECT_EQ(all.back().second["MGM_LU_ONLINE"], "ENABLE");
    EXPECT_EQ(all.back().second["MGM_LU_SAK"], scenarioJson("old-konnektor.json")["endpoints"]["management"]["MGM_LU_SAK"]);

    // a failing 2a keeps the remembered record: 2e still works on it
    fs::rename(work / "old_konnektor_info.json", work / "weg.json");
    q->sendLine("2a");
    q->expect("(F201)!");
    q->expect("Auswahl: ");
    q->sendLine("2e");
    q->expect("=> TelematikID: 1-2-ARZT-MuellerJ-01");
    q->expect("Auswahl: ");
    q->sendLine("9");
    q->waitExit();
}

// A snapshot whose capture could not read some areas (false) or got no JSON for them ({}): phase 2
// names each missing area where a step would use it, sends nothing of it, writes the rest and
// runs to its end.
TEST_F(PhaseTwo, SectionsMissingFromTheSnapshotAreLeftOut) {
    Json record = recordFromScenario("old-konnektor.json");
    for (const char* unread : {"vpnservice", "infomodell", "clientsysteme"}) record[unread] = false;
    for (const char* notJson : {"fmvsdm", "management", "registrationservice"}) record[notJson] = Json::object();
    work.write("old_konnektor_info.json", record.dump());
    startNewKonnektor();
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2");
    logIn(*q, sim->addr());
    q->expect("[!] Endpunkte konfiguriert (mit Fehlern, siehe oben)!");
    q->expect("[√] BNetzA-VL wurde hochgeladen!");
    pairBothTerminals(*q);
    q->expect("SMC-B Zusammenfassung mit TelematikIDs:");
    q->expect(")\n => ");
    q->sendLine("2");  // Dr. Weiß: PIN verified
    q->expect("[√] SMC-B-Pin ist verifiziert!");
    q->expect("[√] TLS wurde auf verpflichtend gesetzt!");
    q->expect("[X] Der Konnektor konnte nicht registriert werden (F223)!");
    q->expect(" > Konfiguriere Endpunkt 'lanwanservice'");
    finishWithoutReboot(*q);

    const std::string shown = q->plain();
    EXPECT_EQ(shown.find("(F999)"), std::string::npos) << shown;
    const auto count = [&](const std::string& section) {
        const std::string line = "[X] Endpunkt '" + section + "' fehlt in der Sicherung und wird nicht übertragen (F204)!\n";
        std::size_t n = 0;
        for (auto at = shown.find(line); at != std::string::npos; at = shown.find(line, at + 1)) ++n;
        return n;
    };
    // once in each step that uses the area: the endpoints, trust lists, card terminals, SMC-Bs,
    // authentication and registration steps
    EXPECT_EQ(count("vpnservice"), 1u);
    EXPECT_EQ(count("fmvsdm"), 1u);
    EXPECT_EQ(count("management"), 3u);
    EXPECT_EQ(count("infomodell"), 3u);
    EXPECT_EQ(count("registrationservice"), 2u);
    EXPECT_EQ(count("clientsysteme"), 1u);
    EXPECT_EQ(count("lanwanservice"), 0u);

    // Nothing of the missing areas went out; the rest was written.
    std::vector<std::string> names;
    for (const auto& [name, body] : stores()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"signservice", "cardservice", "cardterminalservice", "certificateservice",
                                               "protocolservice", "dnsservice", "usermanagement", "update", "clientsysteme",
                                               "signservice", "lanwanservice"}));
    // the one "clientsysteme" written is the new Konnektor's own, with TLS made mandatory
    for (const auto& [name, body] : stores()) {
        if (name == "clientsysteme") {
            EXPECT_EQ(body["ANCL_CAUT_MODE"], "KEINE") << body.dump();
        }
    }
    EXPECT_TRUE(requestsTo("/administration/perform/register").empty());
    EXPECT_EQ(sim->state()["uploads"].size(), 3u);  // the TSL, the CRL and the BNetzA-VL
    EXPECT_EQ(sim->state()["endpoints"]["infomodell"], scenarioJson("new-konnektor.json")["endpoints"]["infomodell"]);
}

}  // namespace
}  // namespace qvx::test
