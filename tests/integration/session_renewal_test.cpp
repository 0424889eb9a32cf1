// A session of the web administration that ends (logged out when idle, services restarted) is
// renewed quietly with the sign-in held in memory, once per request; a refusal right after a good
// sign-in is a real one, and a refused sign-in ends the renewals of the menu entry.
#include <algorithm>

#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kRenewed = yellow(" > Die Sitzung am Konnektor war beendet – Quorvex hat sich erneut angemeldet.");
const std::string kSignIn = "POST /j_security_check";

class SessionRenewal : public SimFixture {
protected:
    void SetUp() override {
        startSim();
        k = connected();
        k->beginMenuEntry();
    }

    long signIns() const {
        const auto paths = sim->journalPaths();
        return std::count(paths.begin(), paths.end(), kSignIn);
    }

    std::string read(EndpointRead* result = nullptr) {
        return console([&] {
            const auto r = k->retrieveData("umgebung");
            if (result) *result = r;
        });
    }

    std::unique_ptr<Konnektor> k;
};

TEST_F(SessionRenewal, AnEndedSessionIsRenewedAndTheRequestMadeOnceMore) {
    const struct {
        const char* name;
        SimProcess::EndedAnswer answer;
        bool store;
    } cases[] = {
        {"read refused with 403", SimProcess::EndedAnswer::Forbidden, false},
        {"read answered with the login page", SimProcess::EndedAnswer::LoginPage, false},
        {"store refused with 403", SimProcess::EndedAnswer::Forbidden, true},
        {"store answered with the login page", SimProcess::EndedAnswer::LoginPage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k->beginStep();
        sim->clearJournal();
        sim->endSession(std::nullopt, c.answer);
        std::string out;
        if (c.store) {
            bool stored = false;
            out = console([&] { stored = k->storeData("dnsservice", Json{{"DNS_SERVERS_INT", Json::array()}}); });
            EXPECT_TRUE(stored) << out;
            EXPECT_EQ(out, " > Konfiguriere Endpunkt 'dnsservice'\n" + kRenewed + "\n");
        } else {
            EndpointRead r;
            out = read(&r);
            EXPECT_EQ(r.outcome, ReadOutcome::Answered) << out;
            EXPECT_EQ(out, " > Sammle Informationen zu 'umgebung'\n" + kRenewed + "\n");
        }
        // Signed in again without its lines, with a new token, and the request repeated once.
        EXPECT_EQ(signIns(), 1);
        const auto journal = sim->journal();
        ASSERT_GE(journal.size(), 3u);
        EXPECT_NE(header(journal.back(), "X-TOKEN"), header(journal.front(), "X-TOKEN"));
        EXPECT_EQ(out.find(kPassword), std::string::npos);
    }
}

// Refused again by the session just signed in: the lines of a refusal, no renewal line, and no
// further sign-in for that request in this step.
TEST_F(SessionRenewal, ARefusalRightAfterANewSignInIsARealOne) {
    sim->setFault("json-retrieve/umgebung", {{"status", 403}, {"body", "Zugriff verweigert\n"}, {"content_type", "text/plain"}});
    EndpointRead r;
    const std::string first = read(&r);
    EXPECT_EQ(r.outcome, ReadOutcome::Failed);
    EXPECT_EQ(first, " > Sammle Informationen zu 'umgebung'\nb'Zugriff verweigert\\n'\n" +
                         red("   [X] Endpunkt 'umgebung' konnte nicht ausgelesen werden (F012)!") + "\n");
    EXPECT_EQ(signIns(), 1);
    const std::string second = read(&r);
    EXPECT_EQ(r.outcome, ReadOutcome::Failed);
    EXPECT_EQ(signIns(), 1) << "no second renewal for the same request in the step";
    EXPECT_EQ(second.find(kRenewed), std::string::npos);
}

// The sign-in itself fails: its red line, then the request's own. Refused credentials end the
// renewals for the menu entry (the Konnektor locks a user after a few); other failures allow one
// more renewal in the step.
TEST_F(SessionRenewal, AFailedSignInLimitsTheRenewals) {
    const std::string f002 = red(" [X] Die Zugangsdaten sind nicht korrekt oder der Benutzer ist temporär gesperrt (F002)!");
    const std::string f001 = red(" [X] Der Konnektor ist nicht erreichbar (F001). Bitte prüfen Sie die angegebene IP-Adresse.");
    const struct {
        const char* name;
        Json loginFault;
        std::string line;
        long signInsInTheStep;      // of three reads in one step
        long signInsInTheNextStep;  // of one read in the next step of the same menu entry
    } cases[] = {
        {"credentials refused", {{"body", "<html>Zugangsdaten nicht korrekt</html>"}}, f002, 1, 0},
        {"unreachable", {{"status", 500}, {"body", "x"}}, f001, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k->beginMenuEntry();
        sim->endSession();
        sim->setFault("login", c.loginFault);
        sim->clearJournal();
        std::string out;
        for (int i = 0; i < 3; ++i) out += read();
        EXPECT_EQ(signIns(), c.signInsInTheStep) << out;
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(red("   [X] Endpunkt 'umgebung' konnte nicht ausgelesen werden (F012)!")), std::string::npos);
        EXPECT_EQ(out.find(kRenewed), std::string::npos);
        EXPECT_EQ(out.find(kPassword), std::string::npos);

        k->beginStep();
        sim->clearJournal();
        (void)read();
        EXPECT_EQ(signIns(), c.signInsInTheNextStep);
        sim->clearFault("login");
    }
    // A new menu entry signs in again.
    k->beginMenuEntry();
    EndpointRead r;
    const std::string out = read(&r);
    EXPECT_EQ(r.outcome, ReadOutcome::Answered) << out;
    EXPECT_NE(out.find(kRenewed), std::string::npos) << out;
}

}  // namespace
}  // namespace qvx::test
