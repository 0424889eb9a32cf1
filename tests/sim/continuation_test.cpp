// Self-test of what a test of an interrupted and continued set-up relies on: an answer held back after the Konnektor
// has acted, counters of the actions that must not happen twice, and the Konnektor's state kept over a restart of the
// simulator.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "new_konnektor_scenario.h"
#include "sim_client.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {
namespace {

using json = nlohmann::ordered_json;

// Registration body used by several tests; in the counters test a register with another contract
// ID is refused with 500.
const std::string kRegister = R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})";

// PIN action body for one card handle, with a fixed mandant and workplace.
std::string pinBody(const std::string& handle) {
    return R"({"CARDHANDLE": ")" + handle + R"(", "MANDANT": "Mandant-1", "WORKPLACE": "Arbeitsplatz-1"})";
}

// The counters as one line, cards by holder: "reg 1, dereg 0, paired {CT_ID_0003: 1}, changed {Müller: 1}, ...".
std::string text(const SimCounters& c) {
    // Known SMC-B handles print as holder names and other keys, such as terminal IDs, as they are.
    // std::map orders the entries by key, not by name.
    const std::map<std::string, std::string> holders{{kSmcbMueller, "Müller"}, {kSmcbWeiss, "Weiß"}, {kSmcbBaecker, "Bäcker"}};
    const auto list = [&](const std::map<std::string, long long>& counts) {
        std::string s;
        for (const auto& [key, n] : counts) {
            // Puts ", " before every entry but the first.
            s += (s.empty() ? "" : ", ") + (holders.count(key) ? holders.at(key) : key) + ": " + std::to_string(n);
        }
        return "{" + s + "}";
    };
    return "reg " + std::to_string(c.registrations) + ", dereg " + std::to_string(c.deregistrations) + ", paired " +
           list(c.pairings) + ", changed " + list(c.pinChanges) + ", unblocked " + list(c.pinUnblocks);
}

TEST(KonnektorSim, HeldAnswerWaitsForTheReleaseAfterTheActionTookEffect) {
    SimProcess sim({.scenario = kNewKonnektor});
    Client client(sim.baseUrl());
    client.logIn();
    sim.holdAnswer(2);  // counted from now: the status request, then the PIN change

    std::atomic<bool> answered = false;
    HttpResult change;
    // The requests run on a thread of their own, since the held answer blocks change-pin until
    // releaseHeld.
    std::thread technician([&] {
        client.perform("status-pin", pinBody(kSmcbMueller));
        change = client.perform("change-pin", pinBody(kSmcbMueller));
        answered = true;
    });
    // Everything up to releaseHeld is read while the answer is still held back.
    const auto held = sim.waitUntilHeld();
    const bool answeredWhileHeld = answered;
    const json journaled = sim.journal().back();
    const SimCounters whileHeld = sim.counters();
    const json pinWhileHeld = sim.state()["pin_status"][kSmcbMueller];
    sim.releaseHeld();
    technician.join();

    ASSERT_TRUE(held);
    // seq 4: logIn's two requests (login and token, as the next test counts them) and status-pin
    // come before it.
    EXPECT_EQ(*held, json({{"seq", 4}, {"method", "POST"}, {"path", "/administration/perform/change-pin"}}));
    EXPECT_FALSE(answeredWhileHeld);
    // carried out and journaled in full before the answer left
    EXPECT_EQ(journaled["seq"], 4);
    EXPECT_EQ(journaled["status"], 200);
    EXPECT_EQ(whileHeld.pinChanges, (std::map<std::string, long long>{{kSmcbMueller, 1}}));
    EXPECT_EQ(pinWhileHeld, "VERIFIABLE");
    // the answer as it was, and no hold left
    EXPECT_EQ(change.status, 200);
    EXPECT_EQ(change.body, R"({"OK":true})");
    // A zero wait returns nothing: that one answer used up the hold.
    EXPECT_FALSE(sim.waitUntilHeld(std::chrono::milliseconds(0)));
    EXPECT_EQ(client.perform("status-pin", pinBody(kSmcbMueller)).status, 200);  // the next answer is not held
}

TEST(KonnektorSim, ClientKilledWhileItsAnswerIsHeldLeavesTheKonnektorToTheNextClient) {
    // From the start: the login, the token request, then the registration.
    SimProcess sim({.scenario = kNewKonnektor, .holdAnswer = 3});
    // The client runs in a child process so that it can be killed with SIGKILL while it waits for
    // its held answer.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Client client(sim.baseUrl());
            client.logIn();
            client.perform("register", kRegister);
        } catch (const std::exception&) {}
        // _exit ends the child without running the parent's exit handlers and test teardown.
        _exit(0);
    }
    const auto held = sim.waitUntilHeld();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    sim.releaseHeld();  // the answer goes nowhere

    ASSERT_TRUE(held);
    EXPECT_EQ((*held)["path"], "/administration/perform/register");
    Client next(sim.baseUrl());
    next.logIn();
    const json service = json::parse(next.read("json-retrieve/registrationservice").body);
    // The registration took effect although its client never got the answer, and the next client
    // sees it.
    EXPECT_EQ(service["MGM_ZGDP_REGISTRATION_STATE"], "REGISTRIERT");
    // The registration is counted once.
    EXPECT_EQ(sim.counters().registrations, 1);
}

TEST(KonnektorSim, CountersCountEachSuccessOnce) {
    // Weiß's card refuses change-pin, so the change on that card must leave its counter alone.
    SimProcess sim(
        {.scenario = kNewKonnektor, .scenarioPatch = {{"card_settings", {{kSmcbWeiss, {{"refuse", {"change-pin"}}}}}}}});
    Client client(sim.baseUrl());
    client.logIn();
    EXPECT_EQ(text(sim.counters()), "reg 0, dereg 0, paired {}, changed {}, unblocked {}");

    struct Step {
        const char* action;
        std::string body;  // $ACTION_ID: the one pair-ct handed out last
        long status;
        const char* counters;
    };
    const std::string finishing = R"({"CtId": "CT_ID_0003", "ACTION-ID": "$ACTION_ID", "Activate": true, "FingerprintOK": true})";
    // Only successes count. The 500 register, the used-up ACTION-ID (400) and the change-pin on a
    // refusing or unknown card leave the counters as they were. A pair-ct alone lists the terminal
    // with 0 until its finishing step.
    const std::vector<Step> steps{
        {"register", kRegister, 200, "reg 1, dereg 0, paired {}, changed {}, unblocked {}"},
        {"register", R"({"MGM_ZGDP_CONTRACTID": "ZGD-0", "MGM_ZGDP_SMCB": "80276883110000118001"})", 500,
         "reg 1, dereg 0, paired {}, changed {}, unblocked {}"},
        {"deregister", "{}", 200, "reg 1, dereg 1, paired {}, changed {}, unblocked {}"},
        {"pair-ct", R"({"CtId": "CT_ID_0003"})", 200, "reg 1, dereg 1, paired {CT_ID_0003: 0}, changed {}, unblocked {}"},
        {"pair-ct-finishing", finishing, 200, "reg 1, dereg 1, paired {CT_ID_0003: 1}, changed {}, unblocked {}"},
        // the ACTION-ID is used up
        {"pair-ct-finishing", finishing, 400, "reg 1, dereg 1, paired {CT_ID_0003: 1}, changed {}, unblocked {}"},
        {"pair-ct", R"({"CtId": "CT_ID_0003"})", 200, "reg 1, dereg 1, paired {CT_ID_0003: 1}, changed {}, unblocked {}"},
        {"pair-ct-finishing", finishing, 200, "reg 1, dereg 1, paired {CT_ID_0003: 2}, changed {}, unblocked {}"},
        {"change-pin", pinBody(kSmcbMueller), 200, "reg 1, dereg 1, paired {CT_ID_0003: 2}, changed {Müller: 1}, unblocked {}"},
        {"change-pin", pinBody(kSmcbWeiss), 200, "reg 1, dereg 1, paired {CT_ID_0003: 2}, changed {Müller: 1}, unblocked {}"},
        {"change-pin", pinBody("unbekannt"), 200, "reg 1, dereg 1, paired {CT_ID_0003: 2}, changed {Müller: 1}, unblocked {}"},
        {"unblock-pin", pinBody(kSmcbBaecker), 200,
         "reg 1, dereg 1, paired {CT_ID_0003: 2}, changed {Müller: 1}, unblocked {Bäcker: 1}"},
    };
    std::string actionId;
    for (const auto& step : steps) {
        std::string body = step.body;
        // 10 is the length of "$ACTION_ID"; no step before the first pair-ct holds the
        // placeholder.
        if (const auto at = body.find("$ACTION_ID"); at != std::string::npos) body.replace(at, 10, actionId);
        SCOPED_TRACE(std::string(step.action) + " " + body);
        const auto r = client.perform(step.action, body);
        EXPECT_EQ(r.status, step.status) << r.body;
        // Each pair-ct hands out a new ACTION-ID, which the finishing steps after it use.
        if (std::string(step.action) == "pair-ct") actionId = json::parse(r.body).at("ACTION-ID").get<std::string>();
        EXPECT_EQ(text(sim.counters()), step.counters);
    }
}

TEST(KonnektorSim, StateFileCarriesTheKonnektorOverARestart) {
    TempDir dir;
    const auto file = dir / "neuer-konnektor.json";
    json before;
    {
        SimProcess first({.scenario = kNewKonnektor, .stateFile = file});
        // The file exists from the start, before any change.
        EXPECT_EQ(json::parse(readFile(file))["endpoints"], first.state()["endpoints"]);  // written from the start
        Client client(first.baseUrl());
        client.logIn();
        for (const auto& [action, body] :
             std::vector<std::pair<std::string, std::string>>{{"discover-cts", "{}"},
                                                              {"register", kRegister},
                                                              {"change-pin", pinBody(kSmcbMueller)},
                                                              {"set-systemtime", R"({"TIME_TO_SET": "16.12.2026 09:00:00"})"},
                                                              {"reboot", "{}"}}) {
            EXPECT_EQ(client.perform(action, body).status, 200) << action;
        }
        // A DNS store and a TSL upload add both kinds of change to the state that is carried over.
        EXPECT_EQ(client
                      .post("/administration/json-store/dnsservice", R"({"DNS_LAN_SERVERS":["192.168.178.1"]})",
                            "application/json", {"X-TOKEN: 5B8E2D71C0A94F36"})
                      .status,
                  200);
        EXPECT_EQ(client.uploadTo("tsl", {{"upload_file", "<TSL/>", "TSL.xml"}}).status, 200);
        before = first.state();
        // Killed, not stopped: the file must be current after every change, not only at the end.
        kill(first.pid(), SIGKILL);
        first.stop();
    }

    SimProcess second({.scenario = kNewKonnektor, .stateFile = file});
    const json after = second.state();
    // Every key of the old state must come back, except the login sessions and the TLS handshake
    // count.
    for (const auto& [key, value] : before.items()) {
        if (key == "logged_in_sessions" || key == "tls_handshakes") continue;
        EXPECT_EQ(after[key], value) << key;
    }
    EXPECT_EQ(after["logged_in_sessions"], 0);  // a restarted Konnektor wants a new login
    Client client(second.baseUrl());
    client.logIn();
    EXPECT_EQ(client.perform("change-pin", pinBody(kSmcbMueller)).status, 200);
    // The count goes on from the restored 1 to 2, and the file follows at once.
    EXPECT_EQ(second.counters().pinChanges.at(kSmcbMueller), 2);
    EXPECT_EQ(json::parse(readFile(file))["pin_changes"][kSmcbMueller], 2);
}

TEST(KonnektorSim, StateFileThatIsNoStateIsRefused) {
    TempDir dir;
    // Each content must make the simulator exit with status 2 and name the fault; SimProcess
    // reports this as a runtime_error.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"kein JSON", "is not a JSON object"},
        {R"({"endpoints": {"dnsdienst": {}}})", "endpoints.dnsdienst is not an endpoint of the Konnektor"},
    };
    for (const auto& [content, message] : cases) {
        SCOPED_TRACE(content);
        dir.write("state.json", content);
        try {
            SimProcess sim({.scenario = kNewKonnektor, .stateFile = dir / "state.json"});
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "the simulator started";
        } catch (const std::runtime_error& e) {
            const std::string said = e.what();
            EXPECT_NE(said.find("(exit status 2)"), std::string::npos) << said;
            EXPECT_NE(said.find(message), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace qvx::test
