/*
 * Integration tests of the Konnektor login against the simulator fixture. Each test starts a
 * simulator, sometimes with a scenario patch or injected faults, builds a Konnektor for its
 * address and runs connect() or login() inside console(), which returns everything printed. The
 * tests then check the returned result, loggedIn(), the token and headers, and the requests
 * recorded in sim->journal(). Loops over cases call sim.reset() at the end of each case, so the
 * next startSim() begins from a fresh simulator with an empty journal.
 */
#include <strings.h>

#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Login : public SimFixture {};

// A plain connect makes exactly two requests: the form login, then one infoservice retrieval. The
// size check of 2 fails if connect adds any request.
TEST_F(Login, SucceedsTakesTheTokenAndSendsExactlyTheExpectedRequests) {
    startSim();
    Konnektor k(sim->addr(), kUser, kPassword);
    const std::string out = console([&] { EXPECT_TRUE(k.connect()); });

    // The output is compared in full: the connect line adds port 9443 to the bare simulator
    // address, and the green success line follows it.
    EXPECT_EQ(out, "Verbinden mit https://" + sim->addr() + ":9443 ...\n" + green("[√] Login erfolgreich!") + "\n");
    EXPECT_TRUE(k.loggedIn());
    EXPECT_EQ(k.xToken(), kToken);
    // After login the token is the only header the Konnektor sends on later requests.
    EXPECT_EQ(k.headers(), (HeaderList{{"X-TOKEN", kToken}}));

    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["method"], "POST");
    EXPECT_EQ(journal[0]["path"], "/j_security_check");
    EXPECT_EQ(journal[0]["body"], "j_username=admin&j_password=Konnektor-Demo-1");
    // The login request goes out before any token exists, so it must carry no X-TOKEN header at
    // all.
    EXPECT_EQ(header(journal[0], "X-TOKEN"), std::nullopt);
    EXPECT_EQ(journal[1]["path"], "/administration/json-retrieve/infoservice");
    EXPECT_EQ(journal[1]["body"], "");
    // The infoservice request has an empty body but is still sent with a JSON content type.
    EXPECT_EQ(header(journal[1], "Content-Type"), "application/json");
}

// Each case sets only the simulator's login behaviour and the password. The expected last line
// tells the outcomes apart: a refused password (F002), an unknown page (F003), and any non-200
// status (F001), so a 401 is reported like an unreachable Konnektor.
TEST_F(Login, OutcomesOfTheLoginAnswer) {
    struct Case {
        const char* name;
        Json login;  // the simulator's login behaviour
        const char* password;
        std::string message;  // the last line printed
        bool connected;
    };
    const std::string f001 = red(" [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse.");
    const std::string f002 = red(" [X] Die Zugangsdaten sind nicht korrekt oder der Benutzer ist temporär gesperrt (F002)!");
    const std::string f003 = red(" [X] Der Konnektor lässt die Anmeldung nicht zu (F003)!");
    const std::string ok = green("[√] Login erfolgreich!");
    const Case cases[] = {
        {"redirected to a page answering 200", {{"mode", "redirect"}}, kPassword, ok, true},
        {"wrong password", {{"mode", "success"}}, "falsch", f002, false},
        {"credentials refused", {{"mode", "wrong_credentials"}}, kPassword, f002, false},
        {"some other page", {{"mode", "other_page"}}, kPassword, f003, false},
        {"status 401", {{"mode", "status"}, {"status", 401}}, kPassword, f001, false},
        {"status 500", {{"mode", "status"}, {"status", 500}}, kPassword, f001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The patch replaces only the "login" key of the scenario, so the token and info endpoints
        // behave as in the default scenario.
        startSim({.scenarioPatch = {{"login", c.login}}});
        Konnektor k(sim->addr(), kUser, c.password);
        bool result = false;
        const std::string out = console([&] { result = k.connect(); });
        EXPECT_EQ(result, c.connected);
        EXPECT_EQ(k.loggedIn(), c.connected);
        // Only the end of the output is fixed, because the lines before it differ from case to
        // case; the whole output is streamed when the check fails.
        EXPECT_TRUE(out.ends_with(c.message + "\n")) << out;
        sim.reset();
    }
}

// login() alone is tested here. A body counts as success when it matches "start", any one
// character, then "htm". A start-page link therefore wins even inside text that reports wrong
// credentials, and "starthtm", which has no character between the two parts, fails.
TEST_F(Login, BodyIsJudgedByThePatternStartDotHtm) {
    struct Case {
        const char* body;
        bool success;
    };
    const Case cases[] = {
        {"<a href='start.htm'>Zugangsdaten nicht korrekt</a>", true},  // the start page wins
        {"go to start-htm", true},                                     // the dot stands for any character
        {"start\xc3\xa4htm", true},                                    // also a non-ASCII one
        {"starthtm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A login fault with status 200 replaces the whole login answer with the given body.
        startSim({.faults = {{"login", Json{{"status", 200}, {"body", c.body}}.dump()}}});
        Konnektor k(sim->addr(), kUser, kPassword);
        bool result = false;
        console([&] { result = k.login(); });
        EXPECT_EQ(result, c.success);
        sim.reset();
    }
}

TEST_F(Login, NoKonnektorAtTheAddressGivesF001) {
    startSim();
    const std::string addr = sim->addr();
    // The address is read before the simulator stops, so nothing listens there when connect runs.
    sim->stop();
    Konnektor k(addr, kUser, kPassword);
    bool result = true;
    const std::string out = console([&] { result = k.connect(); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(
        out.ends_with(red(" [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse.") + "\n"));
}

TEST_F(Login, TokenRequestWithoutAnswerGivesF005) {
    // The drop fault leaves the token request without any answer. Connect then fails with F005
    // even though the login itself succeeded.
    startSim({.faults = {{"token", R"({"drop": true})"}}});
    Konnektor k(sim->addr(), kUser, kPassword);
    bool result = true;
    const std::string out = console([&] { result = k.connect(); });
    EXPECT_FALSE(result);
    EXPECT_FALSE(k.loggedIn());
    EXPECT_TRUE(out.ends_with(red(" [X] Der X-Token zur Anmeldung am Konnektor konnte nicht generiert werden (F005)!") + "\n"));
}

TEST_F(Login, TokenAnswerWithoutTokenStillLogsIn) {
    // A refused token answer without a token still counts as logged in, and the token stays empty.
    startSim({.faults = {{"token", R"({"status": 403, "body": "<html>Verboten</html>"})"}}});
    Konnektor k(sim->addr(), kUser, kPassword);
    bool result = false;
    console([&] { result = k.connect(); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(k.loggedIn());
    EXPECT_EQ(k.xToken(), "");
}

TEST_F(Login, RefusedTokenAnswerCarryingATokenStillLogsIn) {
    // The token is taken from the Set-Cookie header even on a 403, and it becomes the X-TOKEN
    // header.
    startSim({.faults = {{"token", R"({"status": 403, "body": "x", "headers": [["Set-Cookie", "X-TOKEN=00AB12FF; Path=/"]]})"}}});
    Konnektor k(sim->addr(), kUser, kPassword);
    bool result = false;
    console([&] { result = k.connect(); });
    EXPECT_TRUE(result);
    EXPECT_EQ(k.xToken(), "00AB12FF");
    EXPECT_EQ(k.headers(), (HeaderList{{"X-TOKEN", "00AB12FF"}}));
}

// The login fails with status 500, so the error path writes to the log file as well; the password
// must not appear anywhere in that file.
TEST_F(Login, PasswordNeverReachesTheLog) {
    startSim({.scenarioPatch = {{"login", {{"mode", "status"}, {"status", 500}}}}});
    Konnektor k(sim->addr(), kUser, kPassword);
    console([&] { k.connect(); });
    const std::string log = dir.read(kLogFile);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace qvx::test
