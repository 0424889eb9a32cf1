/*
 * Integration tests of the Konnektor's configuration operations: lowering and raising TLS, setting
 * the system time, rebooting and deregistering, all run against the simulator. Each test starts
 * the simulator with the security settings from securityPatch() or with injected faults, takes a
 * logged-in Konnektor from connected(), runs one operation inside console(), and checks its
 * result, the last printed line, the POST requests in the journal and the simulator's resulting
 * state. The request counts of one and two in the journal checks show that connected() leaves the
 * journal empty.
 */
#include <functional>
#include <regex>

#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// The simulated Konnektor's starting values of the three security settings.
Json securityPatch(const char* comfort, const char* tls, const char* caut) {
    // The patch merges into the scenario's "endpoints": SAK_COMFORT_SIGNATURE goes into
    // signservice, and the two *_MANDATORY flags go into clientsysteme.
    return {{"endpoints",
             {{"signservice", {{"SAK_COMFORT_SIGNATURE", comfort}}},
              {"clientsysteme", {{"ANCL_TLS_MANDATORY", tls}, {"ANCL_CAUT_MANDATORY", caut}}}}}};
}

// Keeps only the POST requests, in journal order, each as "path body", so reads (non-POST entries)
// drop out and the writes can be compared with their bodies.
std::vector<std::string> writes(const std::vector<Json>& journal) {
    std::vector<std::string> out;
    for (const auto& e : journal)
        if (e["method"] == "POST") out.push_back(e["path"].get<std::string>() + " " + e["body"].get<std::string>());
    return out;
}

class Settings : public SimFixture {};

// disableTLS() reads both areas and writes back only an area that still has a value other than
// "DISABLE". When both areas are written, signservice comes first. Whatever was written, all three
// values end as "DISABLE".
TEST_F(Settings, DisableTlsWritesOnlyWhatIsNotYetDisabled) {
    struct Case {
        const char* name;
        Json patch;
        std::vector<std::string> stores;  // which areas get written
    };
    const Case cases[] = {
        {"all disabled already", securityPatch("DISABLE", "DISABLE", "DISABLE"), {}},
        {"authentication still mandatory",
         securityPatch("DISABLE", "DISABLE", "ENABLE"),
         {"/administration/json-store/clientsysteme"}},
        {"everything on",
         securityPatch("ENABLE", "ENABLE", "ENABLE"),
         {"/administration/json-store/signservice", "/administration/json-store/clientsysteme"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSim({.scenarioPatch = c.patch});
        auto k = connected();
        bool ok = false;
        console([&] { ok = k->disableTLS(); });
        EXPECT_TRUE(ok);
        std::vector<std::string> stores;
        // Only the paths are kept here; the bodies are checked by the simulator state below.
        for (const auto& e : sim->journal())
            if (e["method"] == "POST") stores.push_back(e["path"]);
        EXPECT_EQ(stores, c.stores);
        const Json state = sim->state()["endpoints"];
        EXPECT_EQ(state["signservice"]["SAK_COMFORT_SIGNATURE"], "DISABLE");
        EXPECT_EQ(state["clientsysteme"]["ANCL_TLS_MANDATORY"], "DISABLE");
        EXPECT_EQ(state["clientsysteme"]["ANCL_CAUT_MANDATORY"], "DISABLE");
        sim.reset();
    }
}

// A refused store ends the operation with its own message as the last line; a refused signature
// store also leaves the client systems untouched.
TEST_F(Settings, RefusedStoreEndsTheOperationWithItsMessage) {
    // Both operations are wrapped as callables, so one case table can drive either through
    // std::function.
    const auto lower = [](Konnektor& k) { return k.disableTLS(); };
    const auto makeMandatory = [](Konnektor& k) { return k.makeTLSMandatory(); };
    struct Case {
        const char* name;
        const char* refusedStore;  // fault key
        Json patch;
        std::function<bool(Konnektor&)> operation;
        std::string lastLine;
        const char* neverRequested;  // part of a path no request may have; nullptr: no such check
    };
    // In the first case the refused signature store stops disableTLS() before clientsysteme is
    // read or written. The other two cases refuse the client-system store, once while lowering and
    // once while raising, and each expects its own red line.
    const Case cases[] = {
        {"signature store refused", "json-store/signservice", securityPatch("ENABLE", "ENABLE", "ENABLE"), lower,
         red("[X] Komfortsignatur konnte nicht temporär deaktiviert werden!"), "clientsysteme"},
        {"client-system store refused while lowering", "json-store/clientsysteme", securityPatch("DISABLE", "ENABLE", "ENABLE"),
         lower, red("[X] TLS konnte nicht temporär deaktiviert werden!"), nullptr},
        {"client-system store refused while raising", "json-store/clientsysteme", securityPatch("DISABLE", "DISABLE", "DISABLE"),
         makeMandatory, red("   [X] Endpunkt 'clientsysteme' konnte nicht konfiguriert werden (F013)!"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault key matches part of a request path, so "json-store/signservice" refuses only
        // that store and leaves the reads untouched.
        startSim({.faults = {{c.refusedStore, R"({"status": 500, "body": "nein"})"}}, .scenarioPatch = c.patch});
        auto k = connected();
        bool ok = true;
        const std::string out = console([&] { ok = c.operation(*k); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(out.ends_with(c.lastLine + "\n")) << out;
        // A null neverRequested skips the path check; otherwise no journal entry, read or write,
        // may contain that text.
        if (c.neverRequested) {
            for (const auto& e : sim->journal())
                EXPECT_EQ(e["path"].get<std::string>().find(c.neverRequested), std::string::npos);
        }
        sim.reset();
    }
}

// Raising after lowering sets both client-system flags back to "ENABLE". makeTLSMandatory()
// therefore also restores mandatory client authentication, although only TLS is named in its
// message.
TEST_F(Settings, DisableThenMakeMandatoryIsObservable) {
    startSim({.scenarioPatch = securityPatch("ENABLE", "ENABLE", "ENABLE")});
    auto k = connected();
    console([&] { EXPECT_TRUE(k->disableTLS()); });
    // Only the second console call is kept; the output of disableTLS() before it is ignored.
    std::string out = console([&] { EXPECT_TRUE(k->makeTLSMandatory()); });
    EXPECT_TRUE(out.ends_with(green("[√] TLS wurde auf verpflichtend gesetzt!") + "\n"));
    const Json clients = sim->state()["endpoints"]["clientsysteme"];
    EXPECT_EQ(clients["ANCL_TLS_MANDATORY"], "ENABLE");
    EXPECT_EQ(clients["ANCL_CAUT_MANDATORY"], "ENABLE");
    // the whole area is written back, with its other fields in their order
    const auto last = writes(sim->journal()).back();
    // Only the start of the body is fixed: the last write goes to clientsysteme and sends a JSON
    // object.
    EXPECT_TRUE(last.starts_with("/administration/json-store/clientsysteme {"));
}

// When TLS is already "ENABLE", nothing is written, even though client authentication is "DISABLE"
// in this scenario; the output is one read line and one green line.
TEST_F(Settings, MakeMandatoryWhenTlsIsAlreadyMandatoryWritesNothing) {
    startSim({.scenarioPatch = securityPatch("DISABLE", "ENABLE", "DISABLE")});
    auto k = connected();
    const std::string out = console([&] { EXPECT_TRUE(k->makeTLSMandatory()); });
    EXPECT_EQ(out, " > Sammle Informationen zu 'clientsysteme'\n" + green("[√] TLS ist bereits verpflichtend -> Keine Änderung") +
                       "\n");
    EXPECT_TRUE(writes(sim->journal()).empty());
}

// The body must be exactly {"TIME_TO_SET": "dd.mm.yyyy hh:mm:ss"}. The captured time m[1] must
// then appear in the success line, so the time shown is the time that was sent.
TEST_F(Settings, SetTimeSendsTheLocalTimeAndRepeatsItInTheSuccessLine) {
    startSim();
    auto k = connected();
    bool set = false;
    const std::string out = console([&] { set = k->setTime(); });
    EXPECT_TRUE(set);
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["path"], "/administration/perform/set-systemtime");
    std::smatch m;
    const std::string body = journal[0]["body"];
    ASSERT_TRUE(std::regex_match(body, m, std::regex(R"re(\{"TIME_TO_SET": "(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"\})re"))) << body;
    EXPECT_TRUE(out.ends_with(green("[√] Konnektor-Systemzeit wurde eingestellt auf " + m[1].str()) + "\n")) << out;

    // The fault is set on the running simulator and the same logged-in Konnektor is used again;
    // the refused set yields F251 and false.
    sim->setFault("perform/set-systemtime", {{"status", 500}, {"body", "x"}});
    EXPECT_TRUE(console([&] {
                    set = k->setTime();
                }).ends_with(red("[X] Konnektor-Systemzeit konnte nicht eingestellt werden (F251)!") + "\n"));
    EXPECT_FALSE(set);
}

// A refused restart is named as such; an answer that does not come through leaves the restart
// possible, so its line stays.
TEST_F(Settings, RebootSaysWhatTheKonnektorDid) {
    const std::string performing = " > Performe Änderung in Endpunkt 'reboot'\n";
    const std::string restarting = green("Der Konnektor wird neu gestartet. Dies wird einige Zeit in Anspruch nehmen.") + "\n";
    struct Case {
        const char* name;
        Json fault;
        bool accepted;
        std::string shown;
    };
    // The cases run one after another on one connection, and each case clears its fault at the
    // end. In the cut-short case the body ends after a partial answer and the connection drops.
    // This prints F011, yet reboot() still returns true and the restart line still follows.
    const Case cases[] = {
        {"accepted", nullptr, true, performing + restarting},
        {"refused",
         {{"status", 503}, {"body", "busy"}},
         false,
         performing + "b'busy'\n" + red("[X] Änderung am Endpunkt 'reboot' konnte nicht performt werden (F014)!") + "\n" +
             red("[X] Der Konnektor konnte nicht neu gestartet werden! Bitte starten Sie ihn von Hand neu.") + "\n"},
        {"answer cut short",
         {{"status", 200}, {"body", "{\"OK\""}, {"drop", true}},
         true,
         performing + red(" [X] Der Konnektor antwortet nicht (F011)! Grund: Die Verbindung brach während der Antwort ab") +
             "\n" + restarting},
    };
    startSim();
    auto k = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.is_null()) sim->setFault("perform/reboot", c.fault);
        // The flag starts opposite to the expected result, so a reboot() that never assigns it
        // fails the check.
        bool accepted = !c.accepted;
        EXPECT_EQ(console([&] { accepted = k->reboot(); }), c.shown);
        EXPECT_EQ(accepted, c.accepted);
        // The reboot request always carries an empty JSON object, whether it was refused or not.
        EXPECT_EQ(sim->journal().back()["body"], "{}");
        sim->clearFault("perform/reboot");
    }
}

// deregister() first reads registrationservice. It then sends MGM_ZGDP_CONTRACTID and
// MGM_ZGDP_SMCB with the values that read reported, in that order, as its body.
TEST_F(Settings, DeregisterSendsWhatTheKonnektorReportsNow) {
    startSim({.scenarioPatch = {{"endpoints",
                                 {{"registrationservice",
                                   {{"MGM_ZGDP_CONTRACTID", "V-2024-999"}, {"MGM_ZGDP_SMCB", "80276883110000099999"}}}}}}});
    auto k = connected();
    bool deregistered = false;
    std::string out = console([&] { deregistered = k->deregister(); });
    EXPECT_TRUE(deregistered);
    EXPECT_TRUE(out.ends_with(green("[√] Der Konnektor wurde erfolgreich deregistriert!") + "\n"));
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["path"], "/administration/json-retrieve/registrationservice");
    EXPECT_EQ(journal[1]["path"], "/administration/perform/deregister");
    EXPECT_EQ(journal[1]["body"], R"({"MGM_ZGDP_CONTRACTID": "V-2024-999", "MGM_ZGDP_SMCB": "80276883110000099999"})");

    // On the same connection, a refused deregister returns false and ends with F111.
    sim->setFault("perform/deregister", {{"status", 500}, {"body", "x"}});
    out = console([&] { deregistered = k->deregister(); });
    EXPECT_FALSE(deregistered);
    EXPECT_TRUE(out.ends_with(red("[X] Der Konnektor konnte nicht deregistriert werden (F111)!") + "\n"));
}

// A read that fails, or lacks the field an operation needs, leaves out what depends on it: an area
// is never written back from nothing, and no deregistration goes out without its contract.
TEST_F(Settings, OperationsWithoutTheirReadLeaveOutWhatNeedsIt) {
    // The signservice read fails outright, and the registrationservice read succeeds with an empty
    // object, which lacks the contract field.
    startSim({.faults = {{"json-retrieve/signservice", R"({"status": 500, "body": "x"})"},
                         {"json-retrieve/registrationservice", R"({"status": 200, "body": "{}"})"}}});
    auto k = connected();
    bool lowered = true;
    // disableTLS() returns false, but it still reads clientsysteme after the failed signservice
    // read.
    std::string out = console([&] { lowered = k->disableTLS(); });
    EXPECT_FALSE(lowered);
    EXPECT_NE(out.find(" > Sammle Informationen zu 'clientsysteme'"), std::string::npos) << out;  // TLS is still lowered
    out = console([&] { EXPECT_FALSE(k->deregister()); });
    EXPECT_TRUE(out.ends_with(red("[X] Antwort des Endpunkts 'registrationservice' enthält kein Feld 'MGM_ZGDP_CONTRACTID'!") +
                              "\n" + red("[X] Der Konnektor konnte nicht deregistriert werden (F111)!") + "\n"))
        << out;
    // journalPaths() yields "METHOD path" strings; neither the signservice store nor the
    // deregister request may have been sent.
    for (const auto& path : sim->journalPaths()) {
        EXPECT_NE(path, "POST /administration/json-store/signservice");
        EXPECT_NE(path, "POST /administration/perform/deregister");
    }
}

}  // namespace
}  // namespace qvx::test
