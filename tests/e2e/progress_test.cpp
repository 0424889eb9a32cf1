#include "command.h"
#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

// Waits of more than a second show a line on the terminal that clears itself and never reaches the log.
TEST_F(QuorvexRun, LongWaitsShowProgressOnTheConsoleOnly) {
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    startSim({.scenario = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json",
              .downloadPort = 4443,
              .httpPort = 8080,
              .faults = {{"download/ECC/ECC-RSA_TSL.xml", R"({"status": 200, "body": "<TSL/>", "delay_ms": 1800})"}}});
    auto q = start({{"QUORVEX_PAUSE_SCALE", "0.4"}});  // the 5 s pause lasts 2 s
    q->expect("Auswahl: ");
    q->sendLine("2a");
    logIn(*q, sim->addr());
    q->expect("Auswahl: ");
    q->sendLine("2c");
    q->expect("[√] BNetzA-VL wurde hochgeladen!");
    q->expect("Auswahl: ");

    const std::string raw = q->raw();
    EXPECT_NE(raw.find("\r\033[K   Bitte warten ... 2 s"), std::string::npos);
    EXPECT_NE(raw.find(" Lade TSL.xml ... 1 s"), std::string::npos);
    // each indicator clears its line before the next message
    EXPECT_NE(raw.find("\r\033[K > Performe Änderung in Endpunkt 'set-systemtime'"), std::string::npos);
    const std::string log = work.read("Quorvex_Log.txt");
    EXPECT_EQ(log.find("Bitte warten"), std::string::npos);
    EXPECT_EQ(log.find("Lade TSL.xml"), std::string::npos);
    q->sendLine("9");
    q->waitExit();
}

TEST_F(QuorvexRun, HelpAndVersion) {
    const auto version = runCommand(std::string(QVX_BINARY) + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "Quorvex 0.9\n");
    const auto help = runCommand(std::string(QVX_BINARY) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"old_konnektor_info.json", "Quorvex-Protokoll.html", "QUORVEX_PAUSE_SCALE", "ANSI_COLORS_DISABLED"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace qvx::test
