// konnektor-sim --replay: the requests of a trace answered as the traced servers did, with stand-ins for hidden
// header values; every request that differs, is not in the trace or never comes reported.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_client.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {
namespace {

using json = nlohmann::ordered_json;

// A traced request to the web administration at the practice's address.
json traced(const std::string& method, const std::string& path, const json& request, const json& answer) {
    // Builds one trace line for a request to the admin server. `request` is passed through as
    // given, so it may hold headers and a body, or upload parts. The connection defaults to
    // "kept", and the second-try tests overwrite it per line.
    json line = {{"t", "2026-12-17T09:00:00.000Z"},
                 {"kind", "http"},
                 {"server", "admin"},
                 {"ms", 3},
                 {"connection", "kept"},
                 {"method", method},
                 {"url", "https://192.168.178.10:9443" + path},
                 {"request", request}};
    // Each member of the answer is copied to the top level beside "request", so a line can carry
    // "status", "headers" and "body", a "failure" object, or both. A key the line already has,
    // such as "connection", is replaced.
    for (const auto& [key, value] : answer.items()) line[key] = value;
    return line;
}

// Headers go out as an array of [name, value] pairs rather than an object, so a repeated name such
// as two Set-Cookie headers keeps both values in their order.
json answered(int status, const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    json pairs = json::array();
    for (const auto& [name, value] : headers) pairs.push_back(json::array({name, value}));
    return {{"status", status}, {"headers", std::move(pairs)}, {"body", body}};
}

// Builds the request side of a traced line with a single Content-Type header. It is used as
// `tracedRequest` in the comparison cases.
json withBody(const std::string& body, const std::string& contentType = "application/json") {
    return {{"headers", json::array({json::array({"Content-Type", contentType})})}, {"body", body}};
}

class Replay : public ::testing::Test {
protected:
    void startReplay(const std::vector<json>& lines) {
        std::string text = json({{"kind", "start"}, {"format", 1}, {"program", "Quorvex 0.9"}}).dump() + "\n";
        for (const auto& l : lines) text += l.dump() + "\n";
        dir.write("trace.jsonl", text);
        sim = std::make_unique<SimProcess>(SimOptions{.extraArgs = {"--replay", (dir / "trace.jsonl").string()}});
        client = std::make_unique<Client>(sim->baseUrl());
    }

    // Each call fetches the report anew from the simulator, so it reflects only the requests sent
    // up to that point.
    json report() { return json::parse(client->get("/__sim/replay").body); }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Client> client;
};

// The password sent differs from the traced one, but the traced value is hidden, so the login
// still matches. The answer is checked for values the client can use: the simulator's own URL in
// Location, "verborgen" without parentheses in the cookie, and a 16-digit uppercase hex X-TOKEN.
TEST_F(Replay, AnswersAsTracedWithStandInsTheClientCanTake) {
    startReplay({
        traced("POST", "/j_security_check",
               withBody("j_username=admin&j_password=(verborgen)", "application/x-www-form-urlencoded"),
               answered(302, "",
                        {{"Location", "https://192.168.178.10:9443/administration/start.htm"},
                         {"Set-Cookie", "JSESSIONID=(verborgen); Path=/; Secure"}})),
        traced("GET", "/administration/start.htm", {{"headers", json::array()}, {"body", ""}},
               answered(200, "<html>start.htm</html>", {{"Content-Type", "text/html;charset=UTF-8"}})),
        traced("POST", "/administration/json-retrieve/infoservice", {{"headers", json::array()}, {"body", ""}},
               answered(200, R"~({"VPN_PSK": "(verborgen)", "A": 1})~", {{"Set-Cookie", "X-TOKEN=(verborgen); Path=/"}})),
    });
    const auto login =
        client->post("/j_security_check", "j_username=admin&j_password=irgendwas", "application/x-www-form-urlencoded");
    EXPECT_EQ(login.status, 302);
    // The traced absolute Location is rewritten to point at the simulator's base URL, so a client
    // that follows it stays on the simulator.
    EXPECT_EQ(login.headers("Location"), std::vector<std::string>{sim->baseUrl() + "/administration/start.htm"});
    EXPECT_EQ(login.headers("Set-Cookie"), std::vector<std::string>{"JSESSIONID=verborgen; Path=/; Secure"});
    const auto start = client->get("/administration/start.htm");
    EXPECT_EQ(start.body, "<html>start.htm</html>");
    EXPECT_EQ(start.headers("Content-Type"), std::vector<std::string>{"text/html;charset=UTF-8"});
    const auto token = client->post("/administration/json-retrieve/infoservice", "", "application/json");
    // The body comes back byte for byte as traced, including "(verborgen)"; only the header values
    // checked above are changed.
    EXPECT_EQ(token.body, R"~({"VPN_PSK": "(verborgen)", "A": 1})~");
    ASSERT_EQ(token.headers("Set-Cookie").size(), 1u);
    EXPECT_TRUE(std::regex_match(token.headers("Set-Cookie")[0], std::regex("X-TOKEN=[0-9A-F]{16}; Path=/")));
    // All three requests count, and none produced a difference.
    EXPECT_EQ(report()["requests"], 3);
    EXPECT_EQ(report()["differences"], json::array());
    // Exit status 0 means the replay found nothing to report; the tests with differences or
    // untraced requests expect 3.
    EXPECT_EQ(sim->stop(), 0);
}

// A traced request and the one that comes instead; `difference` is the start of what the replay finds, empty for none.
struct Comparison {
    const char* name;
    json tracedRequest;
    std::string body;
    std::string contentType;
    // Only the first entry of the difference's "what" list is checked, and only up to the length
    // of this text.
    std::string difference;
};

// Lets gtest name a failing case by its `name` instead of dumping the struct's bytes.
void PrintTo(const Comparison& c, std::ostream* os) { *os << c.name; }

class ReplayComparison : public Replay, public ::testing::WithParamInterface<Comparison> {};

TEST_P(ReplayComparison, BodiesAreComparedAsTheTraceHoldsThem) {
    const Comparison& c = GetParam();
    startReplay({traced("POST", "/administration/perform/x", c.tracedRequest, answered(200, "{}"))});
    EXPECT_EQ(client->post("/administration/perform/x", c.body, c.contentType).status, 200);
    const json differences = report()["differences"];
    if (c.difference.empty()) {
        EXPECT_EQ(differences, json::array());
        EXPECT_EQ(sim->stop(), 0);
    } else {
        ASSERT_EQ(differences.size(), 1u);
        EXPECT_EQ(differences[0]["what"][0].get<std::string>().substr(0, c.difference.size()), c.difference)
            << differences.dump();
        EXPECT_EQ(differences[0]["trace_line"], 2);
        EXPECT_EQ(sim->stop(), 3);
    }
}

// Traced times in "DD.MM.YYYY HH:MM:SS" form match any other time of that form. A hidden JSON
// value matches any value, even an object. A percent-encoded password matches a hidden form field,
// while a visible field that differs is named.
const Comparison kComparisons[] = {
    {"HiddenValuesAndTimesMatchByForm", withBody(R"~({"TIME_TO_SET": "01.02.2026 10:11:12", "VPN_PSK": "(verborgen)"})~"),
     R"~({"TIME_TO_SET": "17.12.2026 20:00:00", "VPN_PSK": {"any": "thing"}})~", "application/json", ""},
    {"AnotherValue", withBody(R"~({"MGM_ZGDP_CONTRACTID": "ZGD-1", "B": [1, 2]})~"),
     R"~({"MGM_ZGDP_CONTRACTID": "ZGD-2", "B": [1, 2]})~", "application/json",
     ".MGM_ZGDP_CONTRACTID: 'ZGD-2' instead of 'ZGD-1'"},
    {"AnotherMember", withBody(R"~({"A": 1})~"), R"~({"A": 1, "B": 2})~", "application/json", ".B: not in the trace"},
    {"NoJsonWhereTheTraceHasJson", withBody(R"~({"A": 1})~"), "A=1", "text/plain", "the body is no JSON"},
    {"FormWithItsPasswordHidden", withBody("j_username=admin&j_password=(verborgen)", "application/x-www-form-urlencoded"),
     "j_username=admin&j_password=x%21y", "application/x-www-form-urlencoded", ""},
    {"FormOfAnotherUser", withBody("j_username=admin&j_password=(verborgen)", "application/x-www-form-urlencoded"),
     "j_username=root&j_password=x", "application/x-www-form-urlencoded", "form field 'j_username' differs"},
};

// The name generator turns each case's `name` into the test name, so names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Bodies, ReplayComparison, ::testing::ValuesIn(kComparisons),
                         [](const auto& info) { return info.param.name; });

// The traced size 10 and sha256 "0" of the certificate do not describe the PEM that is sent, yet
// no difference is expected, because a part with form "pem-certificate" is compared by form. The
// XML part is compared by bytes: "<TSL/>" has the traced size of 6 but other content, so exactly
// one difference results.
TEST_F(Replay, AnUploadedCertificateByItsFormAnyOtherFileByItsBytes) {
    const json parts = {
        {{"name", "CS_ID"}, {"value", "PVS-1"}},
        {{"name", "upload_file"}, {"filename", "client.crt"}, {"size", 10}, {"sha256", "0"}, {"form", "pem-certificate"}}};
    const json tsl = {{{"name", "upload_file"},
                       {"filename", "TSL.xml"},
                       {"size", 6},
                       // another file of the same size: "<CRL/>"
                       {"sha256", "8966024466c57e5ed12e7c134cf470356e75ee99cb50b0274fc5bf6986746a5c"},
                       {"form", "xml"}}};
    startReplay(
        {traced("POST", "/administration/upload/clientsysteme/cert", {{"headers", json::array()}, {"upload", parts}},
                answered(200, "{}")),
         traced("POST", "/administration/upload/tsl", {{"headers", json::array()}, {"upload", tsl}}, answered(200, "{}"))});
    EXPECT_EQ(client
                  ->upload("/administration/upload/clientsysteme/cert",
                           {{"CS_ID", "PVS-1"},
                            {"upload_file", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", "client.crt"}})
                  .status,
              200);
    EXPECT_EQ(client->upload("/administration/upload/tsl", {{"upload_file", "<TSL/>", "TSL.xml"}}).status, 200);
    const json differences = report()["differences"];
    ASSERT_EQ(differences.size(), 1u) << differences.dump();
    // Each difference names the request path, which is how this one is told apart from the
    // certificate upload.
    EXPECT_EQ(differences[0]["path"], "/administration/upload/tsl");
    EXPECT_EQ(differences[0]["what"][0], "upload part 'upload_file': 6 bytes that differ from the traced 6");
    EXPECT_EQ(sim->stop(), 3);
}

// A traced "unanswered" failure leaves the client with no HTTP answer, so a curl error and status
// 0. A "broken_off" failure sends the traced status and partial body, then cuts the connection,
// which curl reports as a partial file. Neither counts as a difference, so the exit status is 0.
TEST_F(Replay, FailuresComeBackAsTheirKind) {
    startReplay({
        traced("GET", "/administration/json-retrieve/a", {{"headers", json::array()}, {"body", ""}},
               {{"failure", {{"kind", "unanswered"}, {"reason", "Die Verbindung zum Server brach ab"}}}}),
        traced("GET", "/administration/json-retrieve/b", {{"headers", json::array()}, {"body", ""}},
               {{"status", 200},
                {"headers", json::array()},
                {"body", "{\"DNS"},
                {"failure", {{"kind", "broken_off"}, {"reason", "x"}}}}),
    });
    const auto unanswered = client->get("/administration/json-retrieve/a");
    EXPECT_NE(unanswered.code, CURLE_OK);
    EXPECT_EQ(unanswered.status, 0);
    const auto brokenOff = client->get("/administration/json-retrieve/b");
    EXPECT_EQ(brokenOff.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(brokenOff.status, 200);
    EXPECT_EQ(brokenOff.body, "{\"DNS");
    EXPECT_EQ(sim->stop(), 0);
}

// Whether a client's first try goes on a kept connection (and a second try follows when that one closes without an
// answer) depends on how long it was idle: a trace may hold a second try that does not come, or lack one that does.
struct SecondTry {
    const char* name;
    std::vector<std::pair<std::string, std::string>> traced;  // path and connection of each traced request
    bool warmUp;  // the client's first request keeps its connection for the failing one
};

void PrintTo(const SecondTry& c, std::ostream* os) { *os << c.name; }

class ReplaySecondTry : public Replay, public ::testing::WithParamInterface<SecondTry> {};

// Every path ending in "/a" is traced as unanswered and every other path as 200 "{}".
TEST_P(ReplaySecondTry, TheLibrarysSecondTryIsNoDifference) {
    std::vector<json> lines;
    for (const auto& [path, connection] : GetParam().traced) {
        json line =
            traced("GET", path, {{"headers", json::array()}, {"body", ""}},
                   path.ends_with("/a") ? json{{"failure", {{"kind", "unanswered"}, {"reason", "x"}}}} : answered(200, "{}"));
        // Overwrites the "kept" default set in `traced` with the case's connection.
        line["connection"] = connection;
        lines.push_back(line);
    }
    startReplay(lines);
    // A request on /z first leaves a kept connection, so the client's first try of /a goes on it
    // and a second try follows.
    if (GetParam().warmUp) {
        EXPECT_EQ(client->get("/administration/json-retrieve/z").status, 200);
    }
    // /a gets no answer, whether the client tries it once or twice.
    EXPECT_EQ(client->get("/administration/json-retrieve/a").status, 0);
    EXPECT_EQ(client->get("/administration/json-retrieve/b").status, 200);
    // All three lists are empty: a retry of /a that the trace holds but that does not come, or one
    // that comes but is not traced, is not reported.
    const json r = report();
    EXPECT_EQ(r["differences"], json::array());
    EXPECT_EQ(r["not_in_trace"], json::array());
    EXPECT_EQ(r["never_asked"], json::array());
    EXPECT_EQ(sim->stop(), 0);
}

const SecondTry kSecondTries[] = {
    // traced: tried on a kept connection, then on a new one; now: on a new one at once
    {"TracedButNotComing",
     {{"/administration/json-retrieve/a", "kept"},
      {"/administration/json-retrieve/a", "new"},
      {"/administration/json-retrieve/b", "new"}},
     false},
    // traced: on a new connection at once; now: on a kept one, then once more on a new one
    {"ComingButNotTraced",
     {{"/administration/json-retrieve/z", "new"},
      {"/administration/json-retrieve/a", "new"},
      {"/administration/json-retrieve/b", "new"}},
     true},
};

INSTANTIATE_TEST_SUITE_P(Connections, ReplaySecondTry, ::testing::ValuesIn(kSecondTries),
                         [](const auto& info) { return info.param.name; });

// Requests are matched to traced lines in order. A request for the wrong path still takes the next
// traced line's answer, and the path is reported as a difference.
TEST_F(Replay, ARequestNotInTheTraceAndTracedOnesThatNeverCame) {
    const json none = {{"headers", json::array()}, {"body", ""}};
    startReplay({traced("GET", "/administration/json-retrieve/a", none, answered(200, "{}")),
                 traced("GET", "/administration/json-retrieve/b", none, answered(200, "{}")),
                 traced("GET", "/administration/json-retrieve/c", none, answered(200, "{}"))});
    EXPECT_EQ(client->get("/administration/json-retrieve/b").status, 200);  // taken for a, and named
    EXPECT_EQ(report()["differences"][0]["what"][0],
              "path /administration/json-retrieve/b instead of /administration/json-retrieve/a");
    const json r = report();
    EXPECT_EQ(r["never_asked"].size(), 2u);
    EXPECT_EQ(r["never_asked"][0]["trace_line"], 3);
    EXPECT_EQ(client->get("/administration/json-retrieve/b").status, 200);
    EXPECT_EQ(client->get("/administration/json-retrieve/c").status, 200);
    // A fourth request, after every traced line has been used, is answered 500 and listed under
    // `not_in_trace`.
    EXPECT_EQ(client->get("/administration/json-retrieve/d").status, 500);
    EXPECT_EQ(report()["not_in_trace"][0]["path"], "/administration/json-retrieve/d");
    EXPECT_EQ(sim->stop(), 3);
    // The stderr message counts requests from 1, including the one that was taken for /a.
    EXPECT_NE(sim->stderrText().find("konnektor-sim: replay: request 4 is not in the trace: GET /administration/json-retrieve/d"),
              std::string::npos)
        << sim->stderrText();
}

}  // namespace
}  // namespace qvx::test
