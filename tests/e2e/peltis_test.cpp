#include <regex>

#include "peltis_practice.h"
#include "quorvex_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

using PeltisSwap = QuorvexRun;

TEST_F(PeltisSwap, KimAddressesRecordedThenCertificatesAndClientModuleMovedToTheNewKonnektor) {
    PostgresServer* db = sharedPostgres();
    if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
    startSim();
    const std::string addr = sim->addr();
    const PeltisPractice practice(work.path(), *db, addr);
    const auto env = practice.environment();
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
        answerFeatureQuestion(*q, "j");
        finishPhaseOne(*q);
    }
    const Json record = Json::parse(work.read("old_konnektor_info.json"));
    EXPECT_EQ(record["ais"].dump(),
              Json::parse(R"({"install_path": ")" + work.path().string() + R"(", "kim": [
                  {"kim_address": "praxis.mueller@arzt.kim.telematik", "active": true, "mdn": 4915112345678,
                   "iccsn": "80276883110000118001", "clientmodule": 7, "cmpath": ")" + practice.kimModule().string() + R"("},
                  {"kim_address": "weiss&partner@arzt.kim.telematik", "active": false, "mdn": null, "iccsn": null,
                   "clientmodule": 7, "cmpath": ")" + practice.kimModule().string() + R"("}]})")
                  .dump());
    EXPECT_EQ(record["checkResults"]["ais"].dump(), R"({"KIM-Konfiguration":"Geprüft","epa":"j"})");
    const std::string protocol1 = work.read("Quorvex-Protokoll.html");
    EXPECT_NE(protocol1.find("<h3>KIM Mail-Adressen</h3><ul><li><b>Adresse:</b> praxis.mueller@arzt.kim.telematik</li>"
                             "<li><b>Aktiv:</b> True</li><li><b>MDN:</b> 4915112345678</li><li><b>ICCSN:</b> "
                             "80276883110000118001</li></ul><ul><li><b>Adresse:</b> weiss&amp;partner@arzt.kim.telematik"
                             "</li><li><b>Aktiv:</b> False</li><li><b>MDN:</b> </li><li><b>ICCSN:</b> </li></ul><span "
                             "class=''><b>Hinweis:</b> Bitte deregistrieren Sie alle Adressen vor dem "
                             "Konnektorwechsel!</span></div>"),
              std::string::npos);
    EXPECT_TRUE(systemctl.calls().empty());
    sim->stop();

    // Phase 2: the new Konnektor answers at the same address.
    startNewKonnektor();
    ASSERT_EQ(sim->addr(), addr);
    auto q = start(env);
    beginPhaseTwo(*q, addr);
    const std::string aisPart = q->expect("[√] AIS-Konfiguration abgeschlossen!");
    answerFeatureQuestion(*q, "n");
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);

    for (const char* step : {"[√] KIM-Dienst wurde gestoppt\n", "[√] .pem-Zertifikat kopiert -> "
                             "'.../egk_config/Zertifikate/server_cert.pem'\n",
                             "[√] .p12-Zertifikat kopiert -> '.../egk_config/Zertifikate/PELTIS.p12'\n",
                             "\n[√] KIM-Konfigurationsdatei ('.../KIM/ClientModule/conf/cm-config.properties') wurde "
                             "angepasst!\n[√] KIM-Dienst wurde wieder gestartet\n"})
        EXPECT_NE(aisPart.find(step), std::string::npos) << step << "\n" << aisPart;
    EXPECT_NE(aisPart.find(" > IP-Adresse: " + addr + "\n"), std::string::npos);
    std::smatch passphrase;
    ASSERT_TRUE(std::regex_search(aisPart, passphrase, std::regex(" > Clientsystem-Zertifikat-Passwort: (\\S+)\n")));
    for (const char* written : {"Quorvex-Protokoll.html", "Quorvex_Log.txt"}) {
        if (work.exists(written)) {
            EXPECT_EQ(work.read(written).find(passphrase[1].str()), std::string::npos) << written;
        }
    }

    EXPECT_EQ(systemctl.calls(), (std::vector<std::string>{"list-units --type=service --all --plain --no-legend",
                                                           "stop TAVU_KIM_ClientModule.service",
                                                           "start TAVU_KIM_ClientModule.service"}));
    EXPECT_TRUE(work.read("egk_config/Zertifikate/server_cert.pem").starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(work.exists("egk_config/Zertifikate/PELTIS.p12"));
    EXPECT_FALSE(work.exists("server_cert.pem"));
    EXPECT_FALSE(work.exists("PELTIS.p12"));
    EXPECT_EQ(work.read("KIM-Modul/conf/cm-config.properties"),
              "KONNEKTOR_URI=https\\://" + addr + "/connector.sds\r\nLDAP_URL=ldaps\\://" + addr +
                  "\\:636\r\nNTP_SERVER_ADDRESS=" + addr + "\r\nSMTP_PORT=465\r\n");
    EXPECT_EQ(work.read("KIM/ClientModule/conf/old_cm-config.properties"), settings);
}

}  // namespace
}  // namespace qvx::test
