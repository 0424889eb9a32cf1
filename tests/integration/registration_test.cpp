#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Registration : public SimFixture {
protected:
    void SetUp() override { startKonnektor(); }

    // A new Konnektor, not registered, with one SMC-B inserted.
    void startKonnektor() {
        sim.reset();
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
        konnektor = connected();
    }

    std::string registerWith(const std::optional<qvx::Json>& smcb) {
        const auto iccsn = smcb ? std::optional(iccsnOf(*smcb)) : std::nullopt;
        return console([&] { registered = konnektor->registerAtTI(record, iccsn); });
    }

    bool registered = false;

    qvx::Json record = {{"registrationservice", {{"MGM_ZGDP_CONTRACTID", "ZGD-2019-004711"}}}};
    qvx::Json chosen = {{"ICCSN", "80276883110000118001"}, {"CARDHANDLE", "H1"}};
    std::unique_ptr<Konnektor> konnektor;
};

TEST_F(Registration, WithoutACardNothingIsAsked) {
    EXPECT_EQ(registerWith(std::nullopt), red("[X] Keine SMCB für die Registration verfügbar (F222)!") + "\n");
    EXPECT_TRUE(sim->journal().empty());
}

TEST_F(Registration, CardNoLongerInsertedIsNamed) {
    qvx::Json gone = chosen;
    gone["ICCSN"] = "80276883110000999999";
    const std::string out = registerWith(gone);
    EXPECT_TRUE(out.ends_with(red("[X] Die für die Registration verwendete SMC-B (mit der ICCSN '80276883110000999999') ist "
                                  "nicht verfügbar (F222)!") +
                              "\n"))
        << out;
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
        return Json{{"status", 200},
                    {"content_type", "application/json"},
                    {"body", Json{{"MGM_ZGDP_CONTRACTID", contract}, {"MGM_TI_ACCESS_GRANTED", granted}}.dump()},
                    {"skip", 1},
                    {"times", 1}};
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Json>> faults;
        bool registered;
        std::string shownEnd;
    };
    const Case cases[] = {
        {"granted", {}, true, asking + confirmed},
        {"granted as true", {{"json-retrieve/registrationservice", shows("ZGD-2019-004711", true)}}, true, asking + confirmed},
        {"accepted, not granted",
         {{"json-retrieve/registrationservice", shows("ZGD-2019-004711", "DISABLE")}},
         false,
         asking + notGranted},
        {"accepted under another contract",
         {{"json-retrieve/registrationservice", shows("ZGD-1", "ENABLE")}},
         false,
         asking + notGranted},
        {"refused",
         {{"perform/register", {{"status", 500}, {"body", "abgelehnt"}}}},
         false,
         asking + "b'abgelehnt'\n" + red("[X] Änderung am Endpunkt 'register' konnte nicht performt werden (F014)!") + "\n" +
             red("[X] Der Konnektor konnte nicht registriert werden (F223)!") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startKonnektor();
        for (const auto& [key, fault] : c.faults) sim->setFault(key, fault);
        const std::string out = registerWith(chosen);
        EXPECT_TRUE(out.ends_with(c.shownEnd)) << out;
        EXPECT_EQ(registered, c.registered);
        for (const auto& entry : sim->journal()) {
            if (entry["path"] != "/administration/perform/register") continue;
            EXPECT_EQ(entry["body"], R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})");
        }
    }
    // registered now (the first case's Konnektor): a second registration sends nothing, and names the
    // card it was made with
    startKonnektor();
    registerWith(chosen);
    sim->clearJournal();
    qvx::Json other = chosen;
    other["ICCSN"] = "80276883110000118002";
    sim->insertCard({{"TYPE", "SMC-B"},
                     {"ICCSN", "80276883110000118002"},
                     {"CARDHOLDERNAME", "Praxis 2"},
                     {"CARDHANDLE", "H2"},
                     {"CERTEXPIRATIONDATE", "2027"},
                     {"CT_ID", "CT1"}});
    EXPECT_TRUE(registerWith(other).ends_with(
        " > Sammle Informationen zu 'registrationservice'\n > Die Registrierung ist bereits erledigt – übersprungen.\n" +
        yellow(" > Achtung: Der Konnektor ist mit der SMC-B '80276883110000118001' registriert; gewählt wurde die SMC-B "
               "'80276883110000118002'.") +
        "\n"));
    EXPECT_TRUE(registered);
    for (const auto& path : sim->journalPaths()) EXPECT_EQ(path.find("perform/register"), std::string::npos) << path;
}

}  // namespace
}  // namespace qvx::test
