// The capture of phase 1 against the simulator, where the Konnektor session needs settings that
// the program does not offer (a time limit for reads).
#include "ais/QVX_AIS_Dispatcher.h"
#include "app/workflow.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Capture : public SimFixture {
protected:
    void SetUp() override { startSim(); }
    AIS_Dispatcher ais;
    // Should a capture get as far as the function test, its routing test stays on loopback.
    ScopedEnv hosts{{{"QUORVEX_HOST_ROUTING", "127.0.0.1:9"}, {"QUORVEX_HOST_ROUTING_REF", "127.0.0.1:9"}}};
};

// The list of authentication certificates is read with errors ignored: a refusal leaves {} and
// counts as read, a Konnektor that does not answer at all leaves it unread.
TEST_F(Capture, QuietlyReadListCountsAsUnreadOnlyWithoutAnAnswer) {
    struct Case {
        const char* name;
        Json fault;
        std::string unread;
    };
    const Case cases[] = {
        {"no answer", {{"delay_ms", kDelayBeyondTheTimeLimitMs}}, "'authentication-certificates', 'update'"},
        {"refused", {{"status", 404}, {"body", "nein"}}, "'update'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->setFault("json-arraydata/authentication-certificates", c.fault);
        sim->setFault("json-retrieve/update", {{"status", 403}, {"body", "nein"}});
        auto k = connected({.accessTimeLimit = kShortAccessTimeLimit});
        typeAhead("\n");  // Enter: not saved
        std::optional<CaptureResult> result;
        const std::string out = console([&] { result = gatherInfo(*k, ais); });
        sim->releaseDelays();
        EXPECT_FALSE(result);
        EXPECT_NE(out.find(red("[X] Folgende Informationen konnten nicht vom Konnektor gelesen werden (F106): " + c.unread) +
                           "\n" + yellow("Soll die unvollständige Sicherung trotzdem gespeichert werden (j/N)?") + "\n=> "),
                  std::string::npos)
            << out;
        EXPECT_FALSE(dir.exists("old_konnektor_info.json"));
    }
}

}  // namespace
}  // namespace qvx::test
