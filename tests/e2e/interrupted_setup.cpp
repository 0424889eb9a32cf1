#include "interrupted_setup.h"

#include "setup_driver.h"
#include "snapshot_record.h"
#include "stand_in_tool.h"

namespace qvx::test {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kToolInfo =
    R"({"konnektor": {"id": "TI-Konnektor Praxis", "port": 443, "tls": true}, "clientid": "PVS-Empfang", )"
    R"("upgm": {"black": false, "emp": true, "kim": true, "nfdm": false}})";

}  // namespace

void InterruptedSetup::prepare(Practice practice) {
    practice_ = practice;
    Json record = recordFromScenario("old-konnektor.json");
    if (practice == Practice::Vestrion) {
        record["ais"] = {{"install_path", R"(C:\Praxis\VESTRION)"}, {"EGK", Json::parse(kToolInfo)}};
        const StandInTool tool(work.path());
        tool.answer("config", {.exitCode = 0});
    }
    // Kept byte for byte so tests can check that no run changed the file.
    snapshot_ = record.dump();
    work.write("old_konnektor_info.json", snapshot_);
    work.write("Quorvex-Protokoll.html", "<html>\n<!--POSTCHECK_GOES_HERE-->\n<!--POSTLOG_GOES_HERE-->\n</html>\n");
    startNewKonnektor();
}

Environment InterruptedSetup::environment() const {
    if (practice_ == Practice::Vestrion) return {{"VESTRIONDIR", R"(C:\Praxis\VESTRION)"}};
    return {};
}

std::string InterruptedSetup::verdictIn(const std::string& shown) {
    const auto from = shown.find("] Abgleich: ");
    // If the verdict is missing, from is npos, both finds return npos and the result is empty; the
    // trailing newline is left out, as in kVerdict.
    const auto to = shown.find("\n", shown.find(" > Beabsichtigte Änderungen durch die Einrichtung", from));
    if (from == std::string::npos || to == std::string::npos) return "";
    return shown.substr(from, to - from);
}

std::string InterruptedSetup::runToTheEnd() {
    auto q = start(environment());
    q->expect("Auswahl: ");
    std::string shown;
    EXPECT_EQ(driveSetup(*q, sim->addr(), shown), SetupStop::RestartQuestion) << shown;
    // Declines the restart, so the program returns to the menu and 9 ends it with exit code 0.
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    return shown;
}

}  // namespace qvx::test
