// An interrupted phase 2 is continued where it stopped, after the technician agrees; a record that
// belongs elsewhere, or a Konnektor that no longer shows what it says, starts the set-up afresh.
#include <openssl/evp.h>
#include <signal.h>

#include <filesystem>
#include <regex>

#include "interrupted_setup.h"
#include "setup_driver.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kRecord = "phase2_progress.json";
constexpr const char* kSerial = "TRX-2024-1108-2214";  // the new Konnektor's serial number
const std::vector<std::string> kSteps = {"2b", "2c", "2d", "2e", "2f", "2g", "2h", "2i", "2j", "2l"};

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += "0123456789abcdef"[digest[i] >> 4], hex += "0123456789abcdef"[digest[i] & 15];
    return hex;
}

class Resume : public InterruptedSetup {
protected:
    // A record of a run that finished the steps before `next`, on this snapshot and Konnektor.
    Json recordUpTo(const std::string& next) {
        Json steps = {{"2a", {{"outcome", "erledigt"}, {"ended", "17.12.2026 09:00:00"}}}};
        for (const auto& id : kSteps) {
            if (id == next) break;
            steps[id] = {{"outcome", "erledigt"}, {"ended", "17.12.2026 09:01:00"}};
        }
        // What the card-terminal and the PIN step keep for a later run: no terminal that must still
        // be active, the model as the snapshot has it, the chosen card.
        if (steps.contains("2d"))
            steps["2d"]["kept"] = {{"active_terminals", Json::array()}, {"model", Json::parse(snapshot_)["infomodell"]}};
        if (steps.contains("2f")) steps["2f"]["kept"] = {{"iccsn", "80276883110000118001"}};
        return {{"snapshot_sha256", sha256Hex(snapshot_)},
                {"konnektor", {{"SERIAL_NUMBER", kSerial}}},
                {"started", "17.12.2026 08:59:30"},
                {"steps", steps},
                {"online_scope_left_off", false}};
    }

    // Phase 2 to its restart question, with `answer` to the question whether to go on; what it showed.
    std::string runWith(const std::string& answer = "") {
        auto q = start(environment());
        q->expect("Auswahl: ");
        std::string shown;
        EXPECT_EQ(driveSetup(*q, sim->addr(), shown, {.continueAnswer = answer}), SetupStop::RestartQuestion) << shown;
        q->sendLine("n");
        q->expect("Auswahl: ");
        q->sendLine("9");
        EXPECT_EQ(q->waitExit(), 0);
        return shown;
    }
};

// Killed during the card-terminal step: the next run finds the record, names what was done and
// goes on with the card terminals; the summary names the earlier steps as done before.
TEST_F(Resume, KilledRunContinuesWhereItStopped) {
    prepare(Practice::Standalone);
    {
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("2");
        q->expect("Konnektor IP-Adresse: ");
        answerLogin(*q, sim->addr());
        q->expect(" > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ...");
        // as the battery dies: the record is on disk, for the owner only, without the password
        ASSERT_TRUE(work.exists(kRecord));
        EXPECT_EQ(fs::status(work / kRecord).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        const std::string saved = work.read(kRecord);
        EXPECT_EQ(saved.find(kPassword), std::string::npos);
        const Json record = Json::parse(saved);
        EXPECT_EQ(record["konnektor"], Json({{"SERIAL_NUMBER", kSerial}}));
        EXPECT_EQ(record["snapshot_sha256"], sha256Hex(snapshot_));
        EXPECT_EQ(record["steps"]["2c"]["outcome"], "erledigt");
        EXPECT_FALSE(record["steps"].contains("2d"));
        ::kill(q->pid(), SIGKILL);
        q->waitExit();
    }
    const std::string shown = runWith("");
    const std::regex found(
        " > Eine unterbrochene Einrichtung dieses Konnektors wurde gefunden \\(begonnen am "
        "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\)\\.\n"
        " > Abgeschlossen: 2b\\) Endpunkte konfigurieren, 2c\\) Zertifikatsdienst einrichten\n"
        "Soll die Einrichtung mit Schritt \\(2d\\) fortgesetzt werden \\(J/n\\)\\?\n=> ");
    EXPECT_TRUE(std::regex_search(shown, found)) << shown;
    EXPECT_NE(shown.find("  2b) Endpunkte konfigurieren: erledigt (früherer Lauf)\n"
                         "  2c) Zertifikatsdienst einrichten: erledigt (früherer Lauf)\n"
                         "  2d) Kartenterminals einrichten: erledigt\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(sim->counters().registrations, 1);
    EXPECT_FALSE(work.exists(kRecord));  // gone once the protocol holds the set-up
}

// A record that belongs to no run of this snapshot on this Konnektor is set aside, saying why.
TEST_F(Resume, RecordThatBelongsElsewhereIsSetAside) {
    prepare(Practice::Standalone);
    Json otherSnapshot = recordUpTo("2e");
    otherSnapshot["snapshot_sha256"] = sha256Hex("eine andere Sicherung");
    Json otherKonnektor = recordUpTo("2e");
    otherKonnektor["konnektor"] = {{"SERIAL_NUMBER", "TRX-2020-0001-0001"}};
    const struct {
        const char* name;
        std::string record;
        std::string why;
    } cases[] = {
        {"damaged", "{\"snapshot_sha256\": ", "ist beschädigt"},
        {"another snapshot", otherSnapshot.dump(), "gehört zu einer anderen Sicherung"},
        {"another Konnektor", otherKonnektor.dump(), "gehört zu einem anderen Konnektor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(work.path()))
            if (entry.path().filename().string().starts_with("phase2_progress")) fs::remove(entry.path());
        work.write(kRecord, c.record);
        const std::string shown = runWith();
        const std::regex aside(" > Die Datei 'phase2_progress\\.json' " + c.why +
                               " und wurde als '(phase2_progress_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.json)' "
                               "beiseitegelegt; die Einrichtung beginnt von vorn\\.");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(shown, m, aside)) << shown;
        EXPECT_EQ(work.read(m[1].str()), c.record);
        EXPECT_EQ(shown.find("fortgesetzt werden"), std::string::npos);
        EXPECT_EQ(shown.find("früherer Lauf"), std::string::npos);
    }
}

// A step whose work the Konnektor no longer shows runs again, the steps it shows are taken over.
// The record says 2b to 2g were done, but this new Konnektor shows only the terminals of 2d: its
// areas, trust lists, model entries and TLS are as delivered. "n" to the question starts afresh.
// A chosen card no longer inserted is chosen again: the question names the PIN step.
TEST_F(Resume, WhatTheKonnektorShowsAndTheTechnicianSaysDecide) {
    prepare(Practice::Standalone);
    work.write(kRecord, recordUpTo("2h").dump());
    std::string shown = runWith();
    EXPECT_NE(shown.find(" > Abgeschlossen: 2d) Kartenterminals einrichten\n"
                         " > Vom Konnektor nicht mehr bestätigt, daher erneut auszuführen: 2b) Endpunkte konfigurieren, "
                         "2c) Zertifikatsdienst einrichten, 2e) SMC-B Karten mit Telematik-ID anzeigen, 2f) SMC-B "
                         "PIN-Verifizierung, 2g) Authentifizierung (inkl. TLS) einrichten\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Soll die Einrichtung mit Schritt (2b) fortgesetzt werden (J/n)?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2b) Endpunkte konfigurieren: erledigt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2d) Kartenterminals einrichten: erledigt (früherer Lauf)\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2g) Authentifizierung (inkl. TLS) einrichten: erledigt\n"), std::string::npos) << shown;

    work.write(kRecord, recordUpTo("2e").dump());
    shown = runWith("n");
    EXPECT_NE(shown.find("Soll die Einrichtung mit Schritt (2e) fortgesetzt werden (J/n)?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2b) Endpunkte konfigurieren: erledigt\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("früherer Lauf"), std::string::npos);

    Json gone = recordUpTo("2g");
    gone["steps"]["2f"]["kept"]["iccsn"] = "80276883110000999999";
    work.write(kRecord, gone.dump());
    shown = runWith("j");
    EXPECT_NE(shown.find("Soll die Einrichtung mit Schritt (2f) fortgesetzt werden (J/n)?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2e) SMC-B Karten mit Telematik-ID anzeigen: erledigt (früherer Lauf)\n"
                         "  2f) SMC-B PIN-Verifizierung: erledigt\n"),
              std::string::npos)
        << shown;
}

// Killed as the verification begins: the continued run takes the post-check over from the record,
// and its results stand in the protocol as after an uninterrupted run.
TEST_F(Resume, ThePostCheckOfTheEarlierRunReachesTheProtocol) {
    prepare(Practice::Standalone);
    program = QVX_KILLABLE_BINARY;  // the test build ends itself at a step's mark
    {
        Environment env = environment();
        env.emplace_back("QUORVEX_TEST_KILL_AT_SETUP_MARK", "2l");
        auto q = start(env);
        q->expect("Auswahl: ");
        std::string shown;
        driveSetup(*q, sim->addr(), shown, {.stopWhen = [] { return false; }});
        q->waitExit();
    }
    const std::string shown = runWith("j");
    EXPECT_NE(shown.find("  2j) Post-Check ausführen: erledigt (früherer Lauf)\n"), std::string::npos) << shown;
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    const auto card = protocol.find("<div id=\"funktionstest_post\"");
    ASSERT_NE(card, std::string::npos) << protocol;
    const std::string postCheck = protocol.substr(card, protocol.find("<div id=", card + 1) - card);
    EXPECT_EQ(postCheck.find("(nicht gelesen)"), std::string::npos) << postCheck;
    EXPECT_NE(postCheck.find("<li><b>Routing für Bestandsnetze:</b> True</li>"), std::string::npos) << postCheck;
}

// Without phase 1's protocol in the folder the protocol cannot be extended (F271): nothing is left
// to continue, and leaving through entry 9 keeps the log, the only record of the set-up, and says so.
TEST_F(Resume, WithoutThePhaseOneProtocolTheLogIsKept) {
    prepare(Practice::Standalone);
    fs::remove(work / "Quorvex-Protokoll.html");
    auto q = start(environment());
    q->expect("Auswahl: ");
    std::string shown;
    ASSERT_EQ(driveSetup(*q, sim->addr(), shown), SetupStop::RestartQuestion) << shown;
    EXPECT_NE(shown.find("(F271)!"), std::string::npos) << shown;
    q->sendLine("n");
    q->expect("Auswahl: ");
    EXPECT_FALSE(work.exists(kRecord));
    q->sendLine("9");
    const std::string end = q->expect("Auf Wiedersehen!");
    EXPECT_NE(end.find(" > Quorvex_Log.txt bleibt erhalten, da das HTML-Protokoll nicht erweitert werden konnte.\n"),
              std::string::npos)
        << end;
    EXPECT_EQ(q->waitExit(), 0);
    ASSERT_TRUE(work.exists("Quorvex_Log.txt"));
    EXPECT_NE(work.read("Quorvex_Log.txt").find(" --- Ergebnis der Einrichtung --- "), std::string::npos);

    // The next entry 2 starts afresh, it does not offer to continue.
    q = start(environment());
    q->expect("Auswahl: ");
    shown.clear();
    driveSetup(*q, sim->addr(), shown);
    EXPECT_EQ(shown.find("fortgesetzt werden (J/n)?"), std::string::npos) << shown;
}

}  // namespace
}  // namespace qvx::test
