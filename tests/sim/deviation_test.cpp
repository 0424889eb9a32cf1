// Self-test of the ways the simulator deviates on purpose, so that a check which reads the new Konnektor back finds
// something to report: stores that leave members unapplied, terminals that never become active, and scenario
// patches given on the command line.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_client.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kOldToken = "3F9A0C17B2E4D5A6";  // the token of old-konnektor.json
const std::string kNewKonnektor = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json";
const std::string kDroppedField = QVX_SOURCE_DIR "/sim/scenarios/dropped-field.patch.json";

// What the simulator said when it refused to start; empty when it started.
std::string refusal(SimOptions options) {
    try {
        SimProcess sim(std::move(options));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

void expectRefusal(SimOptions options, const std::string& message) {
    const std::string said = refusal(std::move(options));
    EXPECT_NE(said.find("(exit status 2)"), std::string::npos) << said;
    EXPECT_NE(said.find(message), std::string::npos) << said;
}

// Each case starts its own simulator with the default scenario, patched only by unapplied_fields,
// so one case's store never carries over into the next.
TEST(KonnektorSim, UnappliedFieldsKeepTheirValueThroughAStore) {
    // old-konnektor.json has {"DNS_LAN_DOMAIN": "praxis-mueller.lan", "DNS_LAN_SERVERS": ["192.168.178.1"], ...,
    // "DNS_CACHE_TTL": 300} and no DNS_NEU.
    const std::string stored = R"({"DNS_LAN_DOMAIN":"praxis.lan","DNS_LAN_SERVERS":["10.0.0.53"],"DNS_NEU":"ja"})";
    // unapplied is the JSON text given as the unapplied_fields patch member, and readBack is the
    // exact compact text json-retrieve must answer afterwards.
    struct Case {
        const char* name;
        const char* unapplied;
        const char* readBack;
    };
    // The read-backs show a store replacing the endpoint's members with the body's. Other old
    // members vanish unless named as unapplied. An unapplied member in the body keeps its old
    // value in the body's position. One the endpoint lacked is dropped. One missing from the body
    // returns after the stored members with its old value, as DNS_CACHE_TTL 300 does in the last
    // case.
    const std::vector<Case> cases{
        {"none", "null", R"({"DNS_LAN_DOMAIN":"praxis.lan","DNS_LAN_SERVERS":["10.0.0.53"],"DNS_NEU":"ja"})"},
        {"another endpoint's", R"({"ntpservice": ["DNS_LAN_SERVERS"]})",
         R"({"DNS_LAN_DOMAIN":"praxis.lan","DNS_LAN_SERVERS":["10.0.0.53"],"DNS_NEU":"ja"})"},
        {"member kept in its place", R"({"dnsservice": ["DNS_LAN_SERVERS"]})",
         R"({"DNS_LAN_DOMAIN":"praxis.lan","DNS_LAN_SERVERS":["192.168.178.1"],"DNS_NEU":"ja"})"},
        {"member absent before stays absent", R"({"dnsservice": ["DNS_NEU"]})",
         R"({"DNS_LAN_DOMAIN":"praxis.lan","DNS_LAN_SERVERS":["10.0.0.53"]})"},
        {"member left out of the store keeps its value", R"({"dnsservice": ["DNS_CACHE_TTL", "DNS_LAN_DOMAIN"]})",
         R"({"DNS_LAN_DOMAIN":"praxis-mueller.lan","DNS_LAN_SERVERS":["10.0.0.53"],"DNS_NEU":"ja",)"
         R"("DNS_CACHE_TTL":300})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim({.scenarioPatch = {{"unapplied_fields", json::parse(c.unapplied)}}});
        Client client(sim.baseUrl());
        // The store needs a logged-in session as well as the token; a token without a session gets
        // 403.
        client.logIn();
        const auto store = client.post("/administration/json-store/dnsservice", stored, "application/json",
                                       {std::string("X-TOKEN: ") + kOldToken});
        // The store is answered and journaled as one that took everything.
        EXPECT_EQ(store.status, 200);
        EXPECT_EQ(store.body, "{}");
        // The journal is read before the retrieve below, so back() is still the store and not the
        // read.
        const json entry = sim.journal().back();
        EXPECT_EQ(entry["path"], "/administration/json-store/dnsservice");
        EXPECT_EQ(entry["body"], stored);
        EXPECT_EQ(entry["status"], 200);
        // ordered_json keeps member order when parsing readBack, and dump() is compact, so this
        // exact string comparison also checks member order.
        EXPECT_EQ(client.read("json-retrieve/dnsservice").body, json::parse(c.readBack).dump());
    }

    // Each value is invalid in its own way: a list instead of an object, a key that is no
    // endpoint, a plain string, and a list holding a number.
    for (const auto& [value, message] : std::vector<std::pair<json, std::string>>{
             {json::array({"dnsservice"}), "unapplied_fields must be an object"},
             {{{"dnsdienst", json::array({"DNS_LAN_SERVERS"})}}, "unapplied_fields.dnsdienst is not an endpoint"},
             {{{"dnsservice", "DNS_LAN_SERVERS"}}, "unapplied_fields.dnsservice must be a list of strings"},
             {{{"dnsservice", json::array({1})}}, "unapplied_fields.dnsservice must be a list of strings"},
         }) {
        SCOPED_TRACE(value.dump());
        expectRefusal({.scenarioPatch = {{"unapplied_fields", value}}}, message);
    }
}

TEST(KonnektorSim, TerminalThatStaysInactiveEndsPaired) {
    // CT_ID_0002 through terminal_settings, CT_ID_0004 as a member of its entry; CT_ID_0001 behaves as usual.
    const json labor = json::parse(R"({"HOSTNAME": "KT-Labor", "CTID": "CT_ID_0004", "IP_ADRESS": "192.168.178.33",
                                 "MAC_ADRESS": "00:17:A4:5C:07:9E", "stays_inactive": true})");
    // stays_inactive is set in two ways: through terminal_settings keyed by an existing CTID, and
    // as a member of an addable_terminals entry that add-ct brings in.
    SimProcess sim({.scenario = kNewKonnektor,
                    .scenarioPatch = {{"terminal_settings", {{"CT_ID_0002", {{"stays_inactive", true}}}}},
                                      {"addable_terminals", json::array({labor})}}});
    Client client(sim.baseUrl());
    client.logIn();
    ASSERT_EQ(client.perform("discover-cts", "{}").status, 200);
    // add-ct is given only the IP_ADRESS of the addable entry, which matches the entry built
    // above.
    ASSERT_EQ(client.perform("add-ct", R"({"IP_ADRESS": "192.168.178.33"})").status, 200);

    // Reads the simulator state directly rather than through the client. An absent row gives
    // "(missing)", so the mismatch shows in the expectation instead of throwing.
    const auto correlationOf = [&](const std::string& ctId) {
        const json state = sim.state();
        for (const auto& row : state["endpoints"]["cardterminals"]["rows"]) {
            if (row["CTID"] == ctId) return row["CORRELATION"].get<std::string>();
        }
        return std::string("(missing)");
    };
    // Every action answers success; the correlation after each, in order.
    const auto correlations = [&](const std::string& ctId) {
        std::vector<std::string> seen;
        // The order matters. For a stays_inactive terminal the ACTIV step is answered 200 "{}" but
        // leaves it PAIRED, and the KNOWN step then resets it.
        for (const char* correlation : {"ASSIGNED", "ACTIV", "KNOWN"}) {
            const auto r = client.perform("correlate-ct", json{{"CORRELATION", correlation}, {"CTID", ctId}}.dump());
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "{}");
            seen.push_back(correlationOf(ctId));
        }
        json finishing = {{"CtId", ctId}, {"Activate", true}, {"FingerprintOK", true}};
        // The finishing request carries the ACTION-ID taken from the pair-ct answer.
        finishing["ACTION-ID"] = json::parse(client.perform("pair-ct", json{{"CtId", ctId}}.dump()).body)["ACTION-ID"];
        const auto finish = client.perform("pair-ct-finishing", finishing.dump());
        EXPECT_EQ(finish.status, 200);
        EXPECT_EQ(finish.body, "{}");
        seen.push_back(correlationOf(ctId));
        return seen;
    };
    // A usual terminal ends each step as asked. An inactive one shows PAIRED wherever ACTIV would
    // be, both after correlate-ct and after finishing the pairing.
    const std::vector<std::string> inactive{"ASSIGNED", "PAIRED", "KNOWN", "PAIRED"};
    EXPECT_EQ(correlations("CT_ID_0002"), inactive);
    EXPECT_EQ(correlations("CT_ID_0004"), inactive);
    EXPECT_EQ(correlations("CT_ID_0001"), (std::vector<std::string>{"ASSIGNED", "ACTIV", "KNOWN", "ACTIV"}));

    // A string "ja" is refused: stays_inactive must be a JSON boolean.
    expectRefusal(
        {.scenario = kNewKonnektor, .scenarioPatch = {{"terminal_settings", {{"CT_ID_0002", {{"stays_inactive", "ja"}}}}}}},
        "terminal_settings.CT_ID_0002.stays_inactive must be true or false");
}

TEST(KonnektorSim, ScenarioPatchesApplyInOrderBeforeTheCheck) {
    TempDir dir;
    // Objects merge: the password stays as new-konnektor.json has it.
    dir.write("first.json", R"({"token": "Erster1", "credentials": {"user": "admin"}})");
    dir.write("second.json", R"({"token": "Zweiter2"})");
    const auto patches = [&](std::vector<std::string> files) {
        std::vector<std::string> args;
        for (auto& file : files) {
            args.push_back("--scenario-patch");
            args.push_back(std::move(file));
        }
        return args;
    };

    // The demo's new Konnektor: the LAN DNS servers the practice had never arrive.
    SimProcess sim({.scenario = kNewKonnektor,
                    .extraArgs = patches({kDroppedField, (dir / "first.json").string(), (dir / "second.json").string()})});
    EXPECT_EQ(sim.state()["token"], "Zweiter2");
    Client client(sim.baseUrl());
    client.logIn();
    const std::string stored = R"({"DNS_LAN_DOMAIN":"praxis-mueller.lan","DNS_LAN_SERVERS":["192.168.178.1"]})";
    // The X-TOKEN must be the one set by the last patch.
    const auto store = client.post("/administration/json-store/dnsservice", stored, "application/json", {"X-TOKEN: Zweiter2"});
    EXPECT_EQ(store.status, 200);
    // The dropped-field patch makes the stored server list read back empty, while the domain is
    // kept as stored.
    EXPECT_EQ(client.read("json-retrieve/dnsservice").body, R"({"DNS_LAN_DOMAIN":"praxis-mueller.lan","DNS_LAN_SERVERS":[]})");

    dir.write("broken.json", R"({"token": )");
    // "dns" is no endpoint name. The refusal then names the scenario and the patch joined by " +
    // ".
    dir.write("invalid.json", R"({"unapplied_fields": {"dns": []}})");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"missing.json", "cannot open scenario patch " + (dir / "missing.json").string()},
        {"broken.json", "scenario patch " + (dir / "broken.json").string() + " is not valid JSON"},
        {"invalid.json", "scenario " + kNewKonnektor + " + " + (dir / "invalid.json").string() +
                             ": unapplied_fields.dns is not an endpoint of the Konnektor"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        // Each bad patch alone must stop the start with exit status 2.
        expectRefusal({.scenario = kNewKonnektor, .extraArgs = patches({(dir / file).string()})}, message);
    }
}

}  // namespace
}  // namespace qvx::test
