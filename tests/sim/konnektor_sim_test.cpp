// Self-test of konnektor-sim with libcurl as the client: the protocol the client side relies on, the journal
// and the fault injection the integration tests build on.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_client.h"
#include "sim_process.h"

namespace qvx::test {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kToken = "3F9A0C17B2E4D5A6";  // the token of old-konnektor.json
// A ready-made header line for the per-request header lists the Client methods take.
const std::string kTokenHeader = std::string("X-TOKEN: ") + kToken;

TEST(KonnektorSim, LoginTokenAndAuthenticatedRead) {
    SimProcess sim;
    Client client(sim.baseUrl());

    // A successful login is answered 200 with a page that mentions start.htm, not with a redirect
    // status.
    const auto login = client.post("/j_security_check", kLoginForm, "application/x-www-form-urlencoded");
    EXPECT_EQ(login.status, 200);
    EXPECT_NE(login.body.find("start.htm"), std::string::npos) << login.body;
    ASSERT_EQ(login.headers("Set-Cookie").size(), 1u);
    // The session id must be lowercase hex, and the cookie must carry Secure and HttpOnly.
    EXPECT_TRUE(std::regex_match(login.headers("Set-Cookie")[0], std::regex("JSESSIONID=[0-9a-f]+; Path=/; Secure; HttpOnly")))
        << login.headers("Set-Cookie")[0];

    // The token is handed out as a cookie on this POST with an empty body, which the client sends
    // without any X-TOKEN header.
    const auto token = client.post("/administration/json-retrieve/infoservice", "", "application/json");
    EXPECT_EQ(token.status, 200);
    // Unlike the session cookie, the token cookie has no HttpOnly flag, and the comparison is
    // exact.
    EXPECT_EQ(token.headers("Set-Cookie"), std::vector<std::string>{std::string("X-TOKEN=") + kToken + "; Path=/; Secure"});
    EXPECT_EQ(json::parse(token.body)["PRODUCTINFORMATION_PRODUCT_TYPE_VERSION"], "4.7.2");

    const auto read = client.get("/administration/json-retrieve/umgebung", {kTokenHeader});
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.headers("Content-Type"), std::vector<std::string>{"application/json;charset=UTF-8"});
    const auto umgebung = json::parse(read.body);
    EXPECT_EQ(umgebung["ROLE"], "SuperAdmin");
    EXPECT_EQ(umgebung["IS_PRODUCTIVE"], true);

    // Reading the state is not journaled: the list below holds only the three client requests.
    EXPECT_EQ(sim.state()["logged_in_sessions"], 1);
    EXPECT_EQ(sim.journalPaths(),
              (std::vector<std::string>{"POST /j_security_check", "POST /administration/json-retrieve/infoservice",
                                        "GET /administration/json-retrieve/umgebung"}));
    const auto first = sim.journal().at(0);
    // Journal sequence numbers start at 1.
    EXPECT_EQ(first["seq"], 1);
    EXPECT_EQ(first["body"], kLoginForm);
    EXPECT_EQ(first["status"], 200);
}

TEST(KonnektorSim, LoginModes) {
    struct Case {
        const char* name;
        json patch;
        std::string form;
        long status;
        const char* expected;  // in the final page; nullptr: neither marker may appear
    };
    const std::vector<Case> cases{
        {"form-decoded password",
         {{"credentials", {{"password", "Tür 7+8"}}}},
         "j_username=admin&j_password=T%C3%BCr+7%2B8",
         200,
         "start.htm"},
        {"wrong password", nullptr, "j_username=admin&j_password=falsch", 200, "Zugangsdaten nicht korrekt"},
        {"mode wrong_credentials", {{"login", {{"mode", "wrong_credentials"}}}}, kLoginForm, 200, "Zugangsdaten nicht korrekt"},
        {"mode other_page", {{"login", {{"mode", "other_page"}}}}, kLoginForm, 200, nullptr},
        {"mode status", {{"login", {{"mode", "status"}, {"status", 401}}}}, kLoginForm, 401, nullptr},
        {"mode redirect", {{"login", {{"mode", "redirect"}}}}, kLoginForm, 200, "start.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim({.scenarioPatch = c.patch});
        Client client(sim.baseUrl());
        // Needed for mode redirect, so the test checks the page the redirect leads to rather than
        // the redirect itself.
        client.followRedirects();
        const auto r = client.post("/j_security_check", c.form, "application/x-www-form-urlencoded");
        EXPECT_EQ(r.status, c.status);
        if (c.expected) {
            EXPECT_NE(r.body.find(c.expected), std::string::npos) << r.body;
        } else {
            EXPECT_EQ(r.body.find("start.htm"), std::string::npos) << r.body;
            EXPECT_EQ(r.body.find("Zugangsdaten nicht korrekt"), std::string::npos) << r.body;
        }
    }
}

TEST(KonnektorSim, AccessRules) {
    SimProcess sim;
    Client client(sim.baseUrl());
    client.logIn();
    Client stranger(sim.baseUrl());  // knows the token but never logged in

    struct Case {
        const char* name;
        Client& who;
        const char* method;
        const char* path;
        const char* body;
        std::vector<std::string> headers;
        long status;
    };
    const std::vector<Case> cases{
        {"without token", client, "GET", "/administration/json-retrieve/umgebung", "", {}, 403},
        {"wrong token", client, "GET", "/administration/json-retrieve/umgebung", "", {"X-TOKEN: 0000"}, 403},
        {"token without session", stranger, "GET", "/administration/json-data/cards", "", {kTokenHeader}, 403},
        {"json-data endpoint", client, "GET", "/administration/json-data/cardterminals", "", {kTokenHeader}, 200},
        {"json-arraydata endpoint", client, "GET", "/administration/json-arraydata/users", "", {kTokenHeader}, 200},
        {"wrong family", client, "GET", "/administration/json-data/umgebung", "", {kTokenHeader}, 404},
        {"unknown entity", client, "GET", "/administration/json-retrieve/gibtsnicht", "", {kTokenHeader}, 404},
        {"store without JSON", client, "POST", "/administration/json-store/management", "kein JSON", {kTokenHeader}, 400},
        {"action", client, "POST", "/administration/perform/reboot", "{}", {kTokenHeader}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = std::string(c.method) == "GET" ? c.who.get(c.path, c.headers)
                                                      : c.who.post(c.path, c.body, "application/json", c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        // Rejected requests are journaled too, each with the status they were answered with.
        EXPECT_EQ(sim.journal().back()["status"], c.status);
    }
    // The refused non-JSON store and the reboot action leave the management endpoint unchanged.
    EXPECT_EQ(sim.state()["endpoints"]["management"]["MGM_LU_ONLINE"], "ENABLE");
}

TEST(KonnektorSim, StoreThenReadKeepsMemberOrderAndUmlauts) {
    SimProcess sim;
    Client client(sim.baseUrl());
    client.logIn();
    // The members are not in alphabetical order, a nested object puts b before a, and umlauts are
    // UTF-8. The byte-exact read-back checks that order and encoding are both kept.
    const std::string stored = R"({"ZULETZT":"Größe","ANFANG":"Übung für Kärtchen ß","MITTE":[1,{"b":2,"a":1}]})";

    const auto store = client.post("/administration/json-store/management", stored, "application/json", {kTokenHeader});
    EXPECT_EQ(store.status, 200);
    EXPECT_EQ(store.body, "{}");
    const auto read = client.get("/administration/json-retrieve/management", {kTokenHeader});
    EXPECT_EQ(read.body, stored);
    EXPECT_EQ(sim.journal().at(2)["body"], stored);  // after the login's two requests
}

TEST(KonnektorSim, JournalNumbersTheTlsConnections) {
    SimProcess sim;
    {
        // one client keeps its connection for a whole session, however many requests it sends
        Client client(sim.baseUrl());
        client.logIn();
        // 8 reads plus the login's two requests give the ten entries on connection 1 expected
        // below.
        constexpr int kReads = 8;
        for (int i = 0; i < kReads; ++i) client.get("/administration/json-retrieve/umgebung", {kTokenHeader});
    }
    // The first client was destroyed at the end of the block, so this one opens a second
    // connection. Its read sends no token and is still journaled.
    Client other(sim.baseUrl());
    other.get("/administration/json-retrieve/umgebung");

    std::vector<long> connections;
    for (const auto& e : sim.journal()) connections.push_back(e["connection"]);
    // the login's two requests and the reads on the first connection, the other client's on the second
    EXPECT_EQ(connections, (std::vector<long>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
    // the state request comes over a connection of its own
    EXPECT_EQ(sim.state()["tls_handshakes"], json({{"admin", 3}}));
}

TEST(KonnektorSim, MultipartUploadJournalsPartsInOrder) {
    SimProcess sim;
    Client client(sim.baseUrl());
    client.logIn();
    // The length argument is needed because the literal contains a NUL. Without it the string
    // would stop before the 0xff byte.
    const std::string file("<?xml\0\xff>", 8);  // not UTF-8, so it must travel as base64

    const auto r = client.upload(
        "/administration/upload/tsl",
        {{"CS_ID", "PVS-Praxisverwaltung"}, {"upload_file", file, "TSL.xml", "application/xml"}, {"ALIAS", "Zertifikat Empfang"}},
        {kTokenHeader});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");

    const auto entry = sim.journal().back();
    EXPECT_EQ(entry["path"], "/administration/upload/tsl");
    // Because one part is not UTF-8, the whole request body is journaled only as base64.
    EXPECT_TRUE(entry["body"].is_null());
    EXPECT_TRUE(entry["body_base64"].is_string());
    // Sent order, not the alphabetical order a map of parts by name would give.
    EXPECT_EQ(entry["multipart"], json::parse(R"([
        {"name": "CS_ID", "filename": null, "content_type": null, "content": "PVS-Praxisverwaltung"},
        {"name": "upload_file", "filename": "TSL.xml", "content_type": "application/xml", "size": 8,
         "content_base64": "PD94bWwA/z4="},
        {"name": "ALIAS", "filename": null, "content_type": null, "content": "Zertifikat Empfang"}
    ])"));
    // Uploads are recorded under the endpoint name, here tsl, with the file's name, size and
    // SHA-256.
    EXPECT_EQ(sim.state()["uploads"], json::parse(R"({"tsl": [{"filename": "TSL.xml", "size": 8,
        "sha256": "340a3d9586de7e69cecf5c20bc0f2702e8f16ade67e11ba881dee3af7149edd6", "source": null}]})"));
}

TEST(KonnektorSim, FaultsReplaceAnswersAndExpire) {
    SimProcess sim;
    Client client(sim.baseUrl());
    client.logIn();
    // times 1 makes the fault answer exactly one request; the next read of umgebung is answered as
    // usual.
    sim.setFault("json-retrieve/umgebung", {{"status", 503}, {"body", "Wartung"}, {"times", 1}});
    // Without times, this fault keeps answering until clearFault removes it.
    sim.setFault("json-retrieve/infoservice", {{"body_base64", "/w=="}});

    const auto faulted = client.get("/administration/json-retrieve/umgebung", {kTokenHeader});
    EXPECT_EQ(faulted.status, 503);
    EXPECT_EQ(faulted.body, "Wartung");
    // A faulted answer is sent as text/html, not with the JSON content type.
    EXPECT_EQ(faulted.headers("Content-Type"), std::vector<std::string>{"text/html"});
    EXPECT_EQ(client.get("/administration/json-retrieve/umgebung", {kTokenHeader}).status, 200);

    const auto bytes = client.get("/administration/json-retrieve/infoservice", {kTokenHeader});
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, "\xff");
    EXPECT_EQ(client.get("/administration/json-retrieve/infoservice", {kTokenHeader}).body, "\xff");  // no "times"
    sim.clearFault("json-retrieve/infoservice");
    EXPECT_EQ(client.get("/administration/json-retrieve/infoservice", {kTokenHeader}).status, 200);

    std::vector<int> statuses;
    for (const auto& e : sim.journal()) statuses.push_back(e["status"].get<int>());
    // The two login requests, then the single 503, then four 200s. The infoservice fault replaced
    // only the body, so its status stays 200.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 200, 200, 200, 200}));
}

TEST(KonnektorSim, DropFaultBreaksTheTransfer) {
    // Seeded from the command line, the way a test that needs the fault from the first request does it.
    SimProcess sim({.faults = {{"login", R"({"drop": true, "body": "<html><head>"})"}}});
    Client client(sim.baseUrl());

    const auto r = client.post("/j_security_check", kLoginForm, "application/x-www-form-urlencoded");
    // The dropped transfer shows up as a partial transfer at curl's level, yet the request is
    // still journaled.
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(r.code);
    EXPECT_EQ(sim.journalPaths(), std::vector<std::string>{"POST /j_security_check"});
}

TEST(KonnektorSim, FaultsHitOnlyTheRequestsTheyCount) {
    SimProcess sim;
    Client client(sim.baseUrl());
    client.logIn();
    const std::string usual = client.read("json-retrieve/umgebung").body;
    // "usual" for the simulator's own answer, "broken" for a transfer cut short, "unanswered" for a connection closed
    // before any answer, else status and body.
    const auto answer = [&] {
        const auto r = client.read("json-retrieve/umgebung");
        // Status 0 means no answer arrived at all. A non-zero status with a curl error means the
        // body was cut short.
        if (r.code != CURLE_OK) return std::string(r.status == 0 ? "unanswered" : "broken");
        return r.status == 200 && r.body == usual ? std::string("usual") : std::to_string(r.status) + " " + r.body;
    };
    struct Case {
        const char* name;
        json fault;
        std::vector<std::string> answers;  // to four reads in a row
    };
    // skip lets that many requests pass before the fault applies, and times limits how many it
    // hits. For "only the third", reads 1 and 2 pass, read 3 is hit, and times is then used up. In
    // the last case the client's retry of read 2 is hit again and uses up the second time.
    const std::vector<Case> cases{
        {"the first two", {{"status", 500}, {"body", "Fehler"}, {"times", 2}}, {"500 Fehler", "500 Fehler", "usual", "usual"}},
        {"only the third",
         {{"status", 500}, {"body", "Fehler"}, {"skip", 2}, {"times", 1}},
         {"usual", "usual", "500 Fehler", "usual"}},
        {"all after the first", {{"status", 403}, {"body", "nein"}, {"skip", 1}}, {"usual", "403 nein", "403 nein", "403 nein"}},
        {"garbled once", {{"body", "kein JSON"}, {"times", 1}}, {"200 kein JSON", "usual", "usual", "usual"}},
        {"dropped once", {{"drop", true}, {"times", 1}}, {"broken", "usual", "usual", "usual"}},
        {"late but as usual", {{"keep_answer", true}, {"delay_ms", 1}, {"times", 2}}, {"usual", "usual", "usual", "usual"}},
        // the client tries a request once more on a fresh connection when a kept one closes under it
        {"closed without a word", {{"close", true}, {"skip", 1}, {"times", 2}}, {"usual", "unanswered", "usual", "usual"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault("json-retrieve/umgebung", c.fault);
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < c.answers.size(); ++i) answers.push_back(answer());
        EXPECT_EQ(answers, c.answers);
        // Cleared after each case, so the next case's skip and times count from its own first
        // read.
        sim.clearFault("json-retrieve/umgebung");
    }
}

TEST(KonnektorSim, FaultsThatKeepTheAnswerStillCarryTheRequestOut) {
    SimProcess sim;  // old-konnektor.json: DNS_LAN_SERVERS ["192.168.178.1"]
    Client client(sim.baseUrl());
    client.logIn();
    const auto store = [&](const std::string& body) {
        return client.post("/administration/json-store/dnsservice", body, "application/json", {kTokenHeader});
    };
    // Reads the stored servers from the simulator state, which does not add to the journal.
    const auto servers = [&] { return sim.state()["endpoints"]["dnsservice"]["DNS_LAN_SERVERS"]; };

    // The first store is answered "{}" yet keeps the old servers. With times used up, the
    // identical second store is applied.
    sim.setFault("json-store/dnsservice", {{"unapplied_fields", {"DNS_LAN_SERVERS"}}, {"times", 1}});
    EXPECT_EQ(store(R"({"DNS_LAN_SERVERS":["10.0.0.53"]})").body, "{}");
    EXPECT_EQ(servers(), json({"192.168.178.1"}));
    EXPECT_EQ(store(R"({"DNS_LAN_SERVERS":["10.0.0.53"]})").body, "{}");
    EXPECT_EQ(servers(), json({"10.0.0.53"}));

    // A slow answer: the store is applied before its answer waits.
    sim.setFault("json-store/dnsservice", {{"keep_answer", true}, {"delay_ms", 600000}});
    long status = 0;
    // Runs in a thread because the store blocks until its delay is released.
    std::thread slow([&] { status = store(R"({"DNS_LAN_SERVERS":["10.0.0.54"]})").status; });
    EXPECT_TRUE(sim.waitForJournal([](const auto& entries) {
        return !entries.empty() && entries.back()["body"] == R"({"DNS_LAN_SERVERS":["10.0.0.54"]})";
    }));
    // The new servers are already in the state while the answer is still held back, so the store
    // was applied before the wait.
    EXPECT_EQ(servers(), json({"10.0.0.54"}));
    sim.releaseDelays();
    slow.join();
    // A released delay is answered 503, not with the kept answer.
    EXPECT_EQ(status, 503);

    // unapplied_fields is refused on a retrieve endpoint, and keep_answer is refused together with
    // a status.
    EXPECT_THROW(sim.setFault("json-retrieve/dnsservice", {{"unapplied_fields", {"DNS_LAN_SERVERS"}}}), std::runtime_error);
    EXPECT_THROW(sim.setFault("json-store/dnsservice", {{"keep_answer", true}, {"status", 500}}), std::runtime_error);
}

TEST(KonnektorSim, SigtermEndsAnInjectedDelay) {
    // Port 0 lets the system choose a port, which sim.port() then reports.
    SimProcess sim({.port = 0, .faults = {{"json-retrieve/umgebung", R"({"delay_ms": 60000})"}}});
    ASSERT_NE(sim.port(), 0);

    std::thread request([url = sim.baseUrl()] {
        Client client(url);
        client.get("/administration/json-retrieve/umgebung");
    });
    // A faulted request is journaled before its delay starts, so this means the handler is now waiting.
    const bool waiting = sim.waitForJournal([](const auto& entries) { return !entries.empty(); });
    EXPECT_TRUE(waiting);
    // The stop must end with exit status 0 even while a handler is in its delay. After that the
    // client's get returns, and the join can finish.
    EXPECT_EQ(sim.stop(), 0);
    request.join();
}

TEST(KonnektorSim, ReleaseEndsTheDelaysUnderWay) {
    SimProcess sim({.port = 0, .faults = {{"json-retrieve/umgebung", R"({"delay_ms": 600000})"}}});
    long status = 0;
    std::thread request([url = sim.baseUrl(), &status] {
        Client client(url);
        status = client.get("/administration/json-retrieve/umgebung").status;
    });
    EXPECT_TRUE(sim.waitForJournal([](const auto& entries) { return !entries.empty(); }));
    sim.releaseDelays();
    request.join();
    // As in the store test, a delay ended by releaseDelays is answered 503.
    EXPECT_EQ(status, 503);
}

}  // namespace
}  // namespace qvx::test
