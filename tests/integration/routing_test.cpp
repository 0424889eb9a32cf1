#include <cstdlib>

#include "konnektor/routing_probe.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// The routing targets live on the simulator too; the settings point both environments at it.
class Routing : public SimFixture {
protected:
    void SetUp() override {
        startSim();
        target = sim->addr() + ":" + std::to_string(sim->port());
        setenv("QUORVEX_HOST_ROUTING", target.c_str(), 1);
        setenv("QUORVEX_HOST_ROUTING_REF", target.c_str(), 1);
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(v);
    }

    // The settings live in this process's environment; later tests must not inherit them.
    void TearDown() override {
        for (const char* v : {"QUORVEX_HOST_ROUTING", "QUORVEX_HOST_ROUTING_REF", "https_proxy", "HTTPS_PROXY"}) unsetenv(v);
    }

    std::pair<bool, std::string> check(Konnektor& k, RoutingProbe* started = nullptr) {
        bool ok = false;
        const std::string out = console([&] { ok = k.checkRouting(started); });
        return {ok, out};
    }

    std::string target;
};

TEST_F(Routing, ProductionAndReferenceTargets) {
    auto k = connected();
    auto [ok, out] = check(*k);
    const std::string production = "https://" + target + "/.well-known/openid-configuration";
    EXPECT_TRUE(ok);
    EXPECT_EQ(
        out, "Routing für Bestandsnetze & TI-Dienste testen ...\n" + green(" > [√] '" + production + "' ist erreichbar.") + "\n");
    // outside the administration session: no cookies, no token
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(header(journal[0], "X-TOKEN"), std::nullopt);
    EXPECT_EQ(header(journal[0], "Cookie"), std::nullopt);

    k->setDevEnv();
    std::tie(ok, out) = check(*k);
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find(green(" > [√] 'https://" + target + "/' ist erreichbar.")), std::string::npos) << out;
}

TEST_F(Routing, AnswersAndFailures) {
    struct Case {
        const char* name;
        Json fault;
        bool ok;
        std::string line;  // the line that tells the outcome
    };
    const std::string url = "https://" + target + "/.well-known/openid-configuration";
    const std::string reachable = green(" > [√] '" + url + "' ist erreichbar.");
    const std::string notOk = red(" > [X] '" + url + "' hat nicht mit 'OK' geantwortet (F302)!");
    const std::string unreachable = red(" > [X] '" + url + "' nicht erreichbar (F301)!");
    const Case cases[] = {
        {"redirected to a page answering 200", {{"status", 302}, {"headers", {{"Location", "/moved"}}}}, true, reachable},
        {"status 399", {{"status", 399}, {"body", "x"}}, true, reachable},
        {"not found", {{"status", 404}, {"body", "x"}}, false, notOk},
        {"server error", {{"status", 500}, {"body", "x"}}, false, notOk},
        {"connection dropped", {{"drop", true}}, false, unreachable},
        {"endless redirects",
         {{"status", 302}, {"headers", {{"Location", "/.well-known/openid-configuration"}}}},
         false,
         unreachable},
    };
    auto k = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->setFault("routing/.well-known/openid-configuration", c.fault);
        const auto [ok, out] = check(*k);
        EXPECT_EQ(ok, c.ok) << out;
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
        sim->clearFault("routing/.well-known/openid-configuration");
    }
}

// A probe started early is asked once; its answers are taken when the environment is still the
// one it was started for. A probe started for the other environment is given up: its request ends,
// and only then are the right targets asked.
TEST_F(Routing, AStartedProbeServesTheTestOfItsEnvironment) {
    auto k = connected();
    RoutingProbe production(false);
    auto [ok, out] = check(*k, &production);
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("/.well-known/openid-configuration' ist erreichbar."), std::string::npos) << out;
    EXPECT_EQ(sim->journalPaths(), std::vector<std::string>{"GET /.well-known/openid-configuration"});

    // The passed-over probe's request has arrived and waits for its answer when the check begins.
    sim->clearJournal();
    sim->setFault("routing/.well-known/openid-configuration", {{"delay_ms", 30000}});
    RoutingProbe stale(false);
    ASSERT_TRUE(sim->waitForJournal([](const auto& journal) { return journal.size() == 1; }));
    k->setDevEnv();
    std::tie(ok, out) = check(*k, &stale);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "Routing für Bestandsnetze & TI-Dienste testen ...\n" +
                       green(" > [√] 'https://" + target + "/' ist erreichbar.") + "\n");
    EXPECT_EQ(sim->journalPaths(), (std::vector<std::string>{"GET /.well-known/openid-configuration", "GET /"}));
}

// Given up, a request in the background ends as a failure of the transport.
TEST_F(Routing, AnAbandonedRequestEndsAsATransportFailure) {
    const std::atomic<bool> abandoned{true};
    HttpSession session(SessionOptions{.verifyPeer = false, .useProxy = false, .caFile = {}, .abandoned = &abandoned});
    EXPECT_THROW(session.get("https://" + target + "/.well-known/openid-configuration"), TransportError);
}

TEST_F(Routing, NoServerGivesF301) {
    auto k = connected();
    setenv("QUORVEX_HOST_ROUTING", (sim->addr() + ":9").c_str(), 1);  // nothing listens there
    const auto [ok, out] = check(*k);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("(F301)!"), std::string::npos);
}

TEST_F(Routing, AnAnswerSlowerThanFiveSecondsGivesF301) {
    auto k = connected();
    sim->setFault("routing/.well-known/openid-configuration", {{"delay_ms", 8000}});
    const auto [ok, out] = check(*k);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("(F301)!"), std::string::npos);
}

TEST_F(Routing, TheRoutingTestUsesTheProxyButTheKonnektorDoesNot) {
    // A proxy that refuses every connection: whatever goes through it fails.
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    auto k = connected();  // reaches the Konnektor directly
    ASSERT_TRUE(k->loggedIn());
    const auto [ok, out] = check(*k);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("(F301)!"), std::string::npos);
    EXPECT_TRUE(sim->journal().empty());
}

}  // namespace
}  // namespace qvx::test
