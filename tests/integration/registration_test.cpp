#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Registration : public SimFixture {
protected:
    void SetUp() override {
        startSim({.scenarioPatch = {
                      {"endpoints",
                       {{"cards",
                         {{"rows",
                           {{{"TYPE", "SMC-B"},
                             {"ICCSN", "80276883110000118001"},
                             {"CARDHOLDERNAME", "Praxis"},
                             {"CARDHANDLE", "H1"},
                             {"CERTEXPIRATIONDATE", "2027"},
                             {"CT_ID", "CT1"}}}}}},
                        {"infomodell", {{"SMBEN", Json::array()}, {"SMB2M", Json::array()}, {"KT2M", Json::array()}}}}}}});
        konnektor = connected();
    }

    std::string registerWith(const std::optional<qvx::Json>& smcb) {
        return console([&] { konnektor->registerAtTI(record, smcb); });
    }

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

TEST_F(Registration, SendsTheSavedContractWithTheCardAndReportsTheOutcome) {
    std::string out = registerWith(chosen);
    EXPECT_TRUE(out.ends_with(yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen") +
                              "\n > Performe Änderung in Endpunkt 'register'\n" +
                              green("[√] Der Konnektor wurde erfolgreich registriert!") + "\n" +
                              green("[√] VPN zur TI wurde aufgebaut!") + "\n"))
        << out;
    EXPECT_EQ(sim->journal().back()["body"],
              R"({"MGM_ZGDP_CONTRACTID": "ZGD-2019-004711", "MGM_ZGDP_SMCB": "80276883110000118001"})");

    sim->setFault("perform/register", {{"status", 500}, {"body", "abgelehnt"}});
    out = registerWith(chosen);
    EXPECT_TRUE(out.ends_with("b'abgelehnt'\n" + red("[X] Änderung am Endpunkt 'register' konnte nicht performt werden (F014)!") +
                              "\n" + red("[X] Der Konnektor konnte nicht registriert werden (F223)!") + "\n"))
        << out;
}

}  // namespace
}  // namespace qvx::test
