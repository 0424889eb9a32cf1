/*
 * Tests of registering a Konnektor at the TI. Each case starts a fresh simulated Konnektor that
 * has one SMC-B and access not granted, signs in, and calls registerAtTI with the saved contract
 * record and the chosen card's ICCSN. It then checks the console lines, the returned Registration,
 * the simulator's registration counter and its journal of requests. Faults set per endpoint key on
 * the simulator shape the status reads around the "register" request and that request's own
 * answer, so the confirmation logic can be driven case by case.
 */
#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Registration : public SimFixture {
protected:
    // Every test starts from an unregistered Konnektor. The table test calls startKonnektor again
    // for each case.
    void SetUp() override { startKonnektor(); }

    // A new Konnektor, not registered, with one SMC-B inserted.
    void startKonnektor() {
        // The previous simulator is dropped first, so its counters, journal and faults cannot
        // carry into the next case.
        sim.reset();
        // MGM_TI_ACCESS_GRANTED starts as DISABLE, so the status read before registering finds
        // access not granted.
        startSim(
            {.scenarioPatch = {{"endpoints",
                                {{"cards",
                                  {{"rows",
                                    {{{"TYPE", "SMC-B"},
                                      {"ICCSN", "80276883110000118001"},
                                      {"CARDHOLDERNAME", "Praxis"},
                                      {"CARDHANDLE", "H1"},
                                      {"CERTEXPIRATIONDATE", "2027"},
                                      {"CT_ID", "CT1"}}}}}},
                                 {"infomodell", {{"SMBEN", Json::array()}, {"SMB2M", Json::array()}, {"KT2M", Json::array()}}},
                                 {"registrationservice", {{"MGM_TI_ACCESS_GRANTED", "DISABLE"}}}}}}});
        // Each new simulator needs its own signed-in Konnektor.
        konnektor = connected();
    }

    // With no card, nullopt is passed. Otherwise only the ICCSN is taken from the card; its
    // CARDHANDLE is not passed on. The result lands in `registered`, and the console text is
    // returned.
    std::string registerWith(const std::optional<qvx::Json>& smcb) {
        const auto iccsn = smcb ? std::optional(iccsnOf(*smcb)) : std::nullopt;
        return console([&] { registered = konnektor->registerAtTI(record, iccsn); });
    }

    qvx::Registration registered = qvx::Registration::NotRegistered;

    // The contract id that must appear in every "register" body.
    qvx::Json record = {{"registrationservice", {{"MGM_ZGDP_CONTRACTID", "ZGD-2019-004711"}}}};
    // Matches the simulated SMC-B row, ICCSN and handle.
    qvx::Json chosen = {{"ICCSN", "80276883110000118001"}, {"CARDHANDLE", "H1"}};
    std::unique_ptr<Konnektor> konnektor;
};

TEST_F(Registration, WithoutACardNothingIsAsked) {
    EXPECT_EQ(registerWith(std::nullopt), red("[X] Keine SMCB für die Registration verfügbar (F222)!") + "\n");
    // Without a card, not one request reaches the simulator.
    EXPECT_TRUE(sim->journal().empty());
}

TEST_F(Registration, CardNoLongerInsertedIsNamed) {
    qvx::Json gone = chosen;
    // An ICCSN no row of the simulator has.
    gone["ICCSN"] = "80276883110000999999";
    const std::string out = registerWith(gone);
    EXPECT_TRUE(out.ends_with(red("[X] Die für die Registration verwendete SMC-B (mit der ICCSN '80276883110000999999') ist "
                                  "nicht verfügbar (F222)!") +
                              "\n"))
        << out;
    // Other reads may happen, but no "register" is sent for a missing card.
    for (const auto& path : sim->journalPaths()) EXPECT_EQ(path.find("perform/register"), std::string::npos);
}

// The registration counts only when the Konnektor, read afresh, shows the contract with access
// granted; the answer to "register" alone does not say so.
TEST_F(Registration, SendsTheSavedContractWithTheCardAndConfirmsTheAccess) {
    const std::string asking = " > Sammle Informationen zu 'registrationservice'\n" +
                               yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen") +
                               "\n > Performe Änderung in Endpunkt 'register'\n";
    const std::string confirmed = " > Sammle Informationen zu 'registrationservice'\n" +
                                  green("[√] Der Konnektor wurde erfolgreich registriert!") + "\n" +
                                  green("[√] VPN zur TI wurde aufgebaut!") + "\n";
    const std::string notGranted =
        " > Sammle Informationen zu 'registrationservice'\n" +
        red("[X] Der TI-Zugang für den Vertrag 'ZGD-2019-004711' ist nicht freigeschaltet; das VPN wurde nicht bestätigt!") +
        "\n";
    // what the read after the registration shows (the one before it finds the contract without access)
    const auto shows = [](const char* contract, const Json& granted) {
        // "skip": 1 with "times": 1 leaves the first status read as the scenario has it and
        // replaces only the second, the one after "register".
        return Json{{"status", 200},
                    {"content_type", "application/json"},
                    {"body", Json{{"MGM_ZGDP_CONTRACTID", contract}, {"MGM_TI_ACCESS_GRANTED", granted}}.dump()},
                    {"skip", 1},
                    {"times", 1}};
    };
    const std::string registering = yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen") +
                                    "\n > Performe Änderung in Endpunkt 'register'\n";
    const std::string unconfirmed = " > Sammle Informationen zu 'registrationservice'\nb'nein'\n" +
                                    red("   [X] Endpunkt 'registrationservice' konnte nicht ausgelesen werden (F012)!") + "\n" +
                                    red("[X] Die Registrierung für den Vertrag 'ZGD-2019-004711' konnte nicht bestätigt "
                                        "werden (Registrierungsstatus nicht lesbar)!") +
                                    "\n";
    const std::string brokeOff =
        red(" [X] Der Konnektor antwortet nicht (F011)! Grund: Die Verbindung brach während der Antwort ab") + "\n";
    // Lets the first status read through and fails only the one after "register".
    const Json readRefused = {{"status", 500}, {"body", "nein"}, {"skip", 1}, {"times", 1}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Json>> faults;
        qvx::Registration registered;
        std::string shownEnd;
        int registrations;  // as the Konnektor counts them
    };
    using enum qvx::Registration;
    // The cases vary the status read before, the status read after, and the answer to "register".
    // The Konnektor's counter shows how many registrations took effect, whatever the console says.
    const Case cases[] = {
        {"granted", {}, Registered, asking + confirmed, 1},
        {"granted as true",
         {{"json-retrieve/registrationservice", shows("ZGD-2019-004711", true)}},
         Registered,
         asking + confirmed,
         1},
        {"accepted, not granted",
         {{"json-retrieve/registrationservice", shows("ZGD-2019-004711", "DISABLE")}},
         NotRegistered,
         asking + notGranted,
         1},
        {"accepted under another contract",
         {{"json-retrieve/registrationservice", shows("ZGD-1", "ENABLE")}},
         NotRegistered,
         asking + notGranted,
         1},
        {"refused",
         {{"perform/register", {{"status", 500}, {"body", "abgelehnt"}}}},
         NotRegistered,
         asking + "b'abgelehnt'\n" + red("[X] Änderung am Endpunkt 'register' konnte nicht performt werden (F014)!") + "\n" +
             red("[X] Der Konnektor konnte nicht registriert werden (F223)!") + "\n",
         0},
        // Unknown is not "no": without the status no registration goes out; after one, a status that
        // cannot be read leaves it unconfirmed, never refused.
        {"the status before cannot be read",
         {{"json-retrieve/registrationservice", {{"status", 500}, {"body", "nein"}}}},
         NotRegistered,
         " > Sammle Informationen zu 'registrationservice'\nb'nein'\n" +
             red("   [X] Endpunkt 'registrationservice' konnte nicht ausgelesen werden (F012)!") + "\n" +
             red(" > Der Registrierungsstatus konnte nicht gelesen werden – die Registrierung wurde nicht ausgeführt.") + "\n",
         0},
        {"the status after cannot be read",
         {{"json-retrieve/registrationservice", readRefused}},
         Unconfirmed,
         asking + unconfirmed,
         1},
        // The answer lost: the registration area decides; "register" goes out once more only when it
        // shows none.
        {"answer broke off after the registration",
         {{"perform/register", {{"break_after", 0}, {"times", 1}}}},
         Registered,
         asking + brokeOff + confirmed,
         1},
        {"answer broke off, not registered",
         {{"perform/register", {{"drop", true}, {"times", 1}}}},
         Registered,
         asking + brokeOff + " > Sammle Informationen zu 'registrationservice'\n > Performe Änderung in Endpunkt 'register'\n" +
             confirmed,
         1},
        {"answer broke off, then the status cannot be read",
         {{"perform/register", {{"break_after", 0}, {"times", 1}}}, {"json-retrieve/registrationservice", readRefused}},
         Unconfirmed,
         asking + brokeOff + unconfirmed,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startKonnektor();
        // Faults go on after startKonnektor, since it replaces the simulator and would discard
        // them.
        for (const auto& [key, fault] : c.faults) sim->setFault(key, fault);
        const std::string out = registerWith(chosen);
        // ends_with, because the lines before the shown end are not fixed.
        EXPECT_TRUE(out.ends_with(c.shownEnd)) << out;
        EXPECT_EQ(registered, c.registered);
        EXPECT_EQ(sim->counters().registrations, c.registrations);
        for (const auto& entry : sim->journal()) {
            // Every "register" sent, including a repeated one, must carry the saved contract and
            // the chosen card's ICCSN.
            if (entry["path"] != "/administration/perform/register") continue;
            EXPECT_EQ(entry["body"], R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})");
        }
    }
    // registered now (the first case's Konnektor): a second registration sends nothing, and names the
    // card it was made with
    startKonnektor();
    // With no faults this registers with card …118001, as the first case did.
    registerWith(chosen);
    // Only the second attempt's requests are checked below.
    sim->clearJournal();
    qvx::Json other = chosen;
    other["ICCSN"] = "80276883110000118002";
    // A second SMC-B is inserted so the other choice exists on the Konnektor.
    sim->insertCard({{"TYPE", "SMC-B"},
                     {"ICCSN", "80276883110000118002"},
                     {"CARDHOLDERNAME", "Praxis 2"},
                     {"CARDHANDLE", "H2"},
                     {"CERTEXPIRATIONDATE", "2027"},
                     {"CT_ID", "CT1"}});
    // The status read shows the registration done, so it is skipped, and a warning names both
    // cards.
    EXPECT_TRUE(registerWith(other).ends_with(
        " > Sammle Informationen zu 'registrationservice'\n > Die Registrierung ist bereits erledigt – übersprungen.\n" +
        yellow(" > Achtung: Der Konnektor ist mit der SMC-B '80276883110000118001' registriert; gewählt wurde die SMC-B "
               "'80276883110000118002'.") +
        "\n"));
    EXPECT_EQ(registered, qvx::Registration::Registered);
    for (const auto& path : sim->journalPaths()) EXPECT_EQ(path.find("perform/register"), std::string::npos) << path;
}

// A session that ended while the technician confirmed at the terminal: signed in again, "register"
// is not sent again blindly; the registration area shows it was not made, so it goes out once more.
TEST_F(Registration, AfterTheSessionEndedTheAreaDecides) {
    // Only the first "register" ends the session. A second one, after the new sign-in, is answered
    // normally.
    sim->setFault("perform/register", {{"end_session", true}, {"times", 1}});
    const std::string out = registerWith(chosen);
    EXPECT_EQ(registered, qvx::Registration::Registered) << out;
    EXPECT_NE(out.find(yellow(" > Die Sitzung am Konnektor war beendet – Quorvex hat sich erneut angemeldet.")),
              std::string::npos)
        << out;
    // One registration took effect, although "register" was sent twice (checked below).
    EXPECT_EQ(sim->counters().registrations, 1);
    const auto paths = sim->journalPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST /j_security_check"), 1) << "one sign-in again";
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST /administration/perform/register"), 2);
    // The renewed sign-in prints only the yellow renewal line, never a login success line.
    EXPECT_EQ(out.find("Login erfolgreich"), std::string::npos) << out;
}

}  // namespace
}  // namespace qvx::test
