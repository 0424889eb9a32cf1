// The Konnektor password and the client-system certificate's passphrase are secrets: after whole
// swaps (phase 1, then phase 2) no file in the working directory tree holds either of them, and the
// passphrase shows on the screen only in the adapter's "Nächste Schritte" block.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "peltis_practice.h"
#include "quorvex_fixture.h"
#include "stand_in_tool.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kSecretPassword = "Geheim#Tausch!Qx-2025";
constexpr const char* kSecretPasswordInAForm = "Geheim%23Tausch%21Qx-2025";

enum class Practice { Standalone, Peltis, Vestrion };

struct Case {
    const char* name;
    Practice practice;
    const char* passphraseLabel;  // where the adapter shows the passphrase; nullptr: no passphrase at all
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Standalone", Practice::Standalone, nullptr},
    {"Peltis", Practice::Peltis, " > Clientsystem-Zertifikat-Passwort: "},
    {"Vestrion", Practice::Vestrion, " > Zertifikat-Kennwort: "},
};

class SecretsStayOffDisk : public QuorvexRun, public ::testing::WithParamInterface<Case> {
protected:
    void startKonnektor(const char* scenario) {
        startSim({.scenario = std::string(QVX_SOURCE_DIR "/sim/scenarios/") + scenario,
                  .addr = addr,
                  .downloadPort = 4443,
                  .httpPort = 8080,
                  .soapPort = 8443,
                  .scenarioPatch = {{"credentials", {{"password", kSecretPassword}}}}});
        addr = sim->addr();
    }

    void answerFeatureQuestionIfAsked(PtySession& q, const char* answer) {
        if (GetParam().practice == Practice::Peltis) answerFeatureQuestion(q, answer);
    }

    // Phase 1 twice over (entry 1a, then entry 1 and 1c), so that snapshot and protocol are
    // superseded too; left through entry 9.
    void phaseOne(const std::vector<std::pair<std::string, std::string>>& env) {
        auto q = start(env);
        q->expect("Auswahl: ");
        q->sendLine("1a");
        logIn(*q, addr, kSecretPassword);
        answerFeatureQuestionIfAsked(*q, "j");
        q->expect("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'");
        q->expect("Auswahl: ");
        q->sendLine("1");  // the session of 1a is reused
        answerFeatureQuestionIfAsked(*q, "j");
        q->expect("(j/n)?");
        q->sendLine("j");
        q->expect("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'");
        q->expect("Auswahl: ");
        q->sendLine("1c");
        q->expect("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'");
        q->expect("Auswahl: ");
        q->sendLine("9");
        EXPECT_EQ(q->waitExit(), 0);
        console += q->plain();
    }

    // Phase 2, ended by Ctrl+C so that the session log stays for the scan.
    void phaseTwo(const std::vector<std::pair<std::string, std::string>>& env) {
        auto q = start(env);
        beginPhaseTwo(*q, addr, kSecretPassword);
        q->expect(GetParam().practice == Practice::Standalone ? "[!] Keine Praxissoftware gefunden"
                                                              : "[√] AIS-Konfiguration abgeschlossen!");
        answerFeatureQuestionIfAsked(*q, "n");
        q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
        q->sendLine("n");
        q->expect("Auswahl: ");
        q->sendCtrlC();
        q->expect("Fenster zu schließen.");
        q->sendLine("");
        q->waitExit();
        console += q->plain();
    }

    std::string addr;
    std::string console;  // everything both runs showed, without colour sequences
};

TEST_P(SecretsStayOffDisk, WholeSwapWritesNeitherPasswordNorPassphrase) {
    const Case& c = GetParam();
    startKonnektor("old-konnektor.json");
    std::vector<std::pair<std::string, std::string>> env;
    std::unique_ptr<PeltisPractice> peltis;
    std::unique_ptr<StandInTool> vestrion;
    if (c.practice == Practice::Peltis) {
        PostgresServer* db = sharedPostgres();
        if (!db) GTEST_SKIP() << "PostgreSQL is not installed";
        peltis = std::make_unique<PeltisPractice>(work.path(), *db, addr);
        env = peltis->environment();
    } else if (c.practice == Practice::Vestrion) {
        vestrion = std::make_unique<StandInTool>(work.path());
        vestrion->answer("getinfo", {.info = R"({"konnektor": {"id": "TI-Konnektor Praxis", "port": 443, "tls": true},)"
                                             R"( "clientid": "PVS-Empfang", "upgm": {"black": false, "emp": true,)"
                                             R"( "kim": true, "nfdm": false}})"});
        env = {{"VESTRIONDIR", (work / "VESTRION").string()}};
    }

    phaseOne(env);
    sim->stop();
    startKonnektor("new-konnektor.json");
    phaseTwo(env);

    // The passphrase: shown once, in the block of next steps, right after the adapter's label.
    std::optional<std::string> passphrase;
    if (c.passphraseLabel) {
        const auto label = console.find(c.passphraseLabel);
        ASSERT_NE(label, std::string::npos) << console;
        const auto start = label + std::string(c.passphraseLabel).size();
        passphrase = console.substr(start, console.find('\n', start) - start);
        ASSERT_EQ(passphrase->size(), kPassphraseLength) << *passphrase;
        EXPECT_EQ(console.find(*passphrase), start);
        EXPECT_EQ(console.find(*passphrase, start + 1), std::string::npos);
        const auto blockStart = console.rfind("----- Nächste Schritte -----\n", label);
        const auto blockEnd = console.find("----------------------------\n", label);
        ASSERT_NE(blockStart, std::string::npos);
        ASSERT_NE(blockEnd, std::string::npos);
        EXPECT_EQ(console.substr(blockStart, label - blockStart).find("----------------------------"), std::string::npos);
    }
    // The password is typed as stars and never shown.
    EXPECT_EQ(console.find(kSecretPassword), std::string::npos);

    // Every file below the working directory, whoever wrote it: the log, snapshot, protocol, their
    // superseded copies, certificates and bundles, the practice software's settings, temporary files.
    int scanned = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
        if (!entry.is_regular_file()) continue;
        ++scanned;
        names.push_back(fs::relative(entry.path(), work.path()).string());
        const std::string content = readFile(entry.path());
        EXPECT_EQ(content.find(kSecretPassword), std::string::npos) << entry.path();
        EXPECT_EQ(content.find(kSecretPasswordInAForm), std::string::npos) << entry.path();
        if (passphrase) {
            EXPECT_EQ(content.find(*passphrase), std::string::npos) << entry.path();
        }
    }
    // The files that matter most were there to be scanned.
    std::vector<std::string> required = {"Quorvex_Log.txt", "old_konnektor_info.json", "Quorvex-Protokoll.html"};
    if (c.practice == Practice::Peltis)
        required.insert(required.end(), {"KIM-Modul/conf/cm-config.properties", "KIM/ClientModule/conf/old_cm-config.properties",
                                         "egk_config/Zertifikate/PELTIS.p12"});
    if (c.practice == Practice::Vestrion) required.push_back("PVS-Empfang.p12");
    for (const auto& name : required) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    const auto superseded = std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return n.starts_with("old_konnektor_info_") || n.starts_with("Quorvex-Protokoll_");
    });
    EXPECT_GE(superseded, 2) << ::testing::PrintToString(names);
    std::cout << "[ scanned  ] " << c.name << ": " << scanned << " files\n";
}

INSTANTIATE_TEST_SUITE_P(Practices, SecretsStayOffDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::test
