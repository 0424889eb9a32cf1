// Cards that expired before today, and a trust list whose next update is past, are marked where the
// technician reads their dates: red in the choice of the SMC-B, and on the protocol's entries.
#include "quorvex_fixture.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kExpired = " (abgelaufen!)";

// The card handles of the simulator's scenarios.
constexpr const char* kOldMueller = "9c1d4f2a-6b3e-4e58-a1f7-0d2c8b5e7a11";
constexpr const char* kOldWeiss = "c70e5b94-2d18-4a3f-b6c7-8f9e1d0a2b43";
constexpr const char* kOldKtEmpfang = "2f6a9e01-3c47-4b8d-9e25-7c1b0a4d6f32";
constexpr const char* kOldKtSprechzimmer = "81d3f6a7-5e20-4c9b-a4d8-3b7e0f1c6a92";
constexpr const char* kNewWeiss = "f8e25b13-9a4c-47d0-b6e1-3c5d9a0f2e76";

class CardDates : public QuorvexRun {
protected:
    // The protocol's entry of the card with this ICCSN, from its ICCSN to the end of its list.
    static std::string entryOf(const std::string& protocol, const std::string& iccsn) {
        const auto at = protocol.find("<li><b>ICCSN:</b> " + iccsn + "</li>");
        EXPECT_NE(at, std::string::npos) << iccsn;
        return at == std::string::npos ? "" : protocol.substr(at, protocol.find("</ul>", at) - at);
    }

    std::string expiryOf(const std::string& iccsn) {
        const Json state = sim->state();
        for (const auto& card : state["endpoints"]["cards"]["rows"])
            if (card["ICCSN"] == iccsn) return card["CERTEXPIRATIONDATE"];
        ADD_FAILURE() << "no card " << iccsn;
        return "";
    }
};

TEST_F(CardDates, ExpiredCardsAreMarkedInTheChoiceAndInTheProtocol) {
    // Phase 1: Dr. Weiß's SMC-B and the reception's gSMC-KT expired yesterday, the others hold.
    startSim({.scenarioPatch = {{"card_settings",
                                 {{kOldMueller, {{"expires_in_days", 400}}},
                                  {kOldWeiss, {{"expires_in_days", -1}}},
                                  {kOldKtEmpfang, {{"expires_in_days", -1}}},
                                  {kOldKtSprechzimmer, {{"expires_in_days", 400}}}}}}});
    const std::string addr = sim->addr();
    {
        auto q = start();
        q->expect("Auswahl: ");
        q->sendLine("1");
        logIn(*q, addr);
        finishPhaseOne(*q);
    }
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    const std::string mark = std::string(kExpired) + "</span></li>";
    EXPECT_NE(entryOf(protocol, "80276883110000118002").find(mark), std::string::npos);  // Dr. Weiß
    EXPECT_NE(entryOf(protocol, "80276883110000220417").find(mark), std::string::npos);  // gSMC-KT Empfang
    EXPECT_EQ(entryOf(protocol, "80276883110000118001").find(kExpired), std::string::npos);
    EXPECT_EQ(entryOf(protocol, "80276883110000220418").find(kExpired), std::string::npos);
    // the scenario's trust list was due for its next update in 2024
    EXPECT_NE(protocol.find("<li><b>Nächste Aktualisierung:</b> 2024-12-04T09:12:44Z<span"), std::string::npos);
    EXPECT_NE(protocol.find(" (überfällig)</span></li>"), std::string::npos);
    sim->stop();

    // Phase 2: the choice shows Dr. Weiß's card as expired, in red; the technician takes another.
    startNewKonnektor({{"card_settings", {{kNewWeiss, {{"expires_in_days", -1}}}}}});
    auto q = start();
    q->expect("Auswahl: ");
    q->sendLine("2");
    logIn(*q, addr);
    pairBothTerminals(*q);
    const std::string choice = q->expect(")\n => ");
    const std::string weiss =
        "   2) Praxis Dr. med. Anna Weiß (ICCSN: 80276883110000118002) (Ablaufdatum: " + expiryOf("80276883110000118002") + ")";
    EXPECT_NE(choice.find(weiss + kExpired + "\n"), std::string::npos) << choice;
    EXPECT_NE(q->raw().find(weiss + "\x1b[31m" + kExpired + "\x1b[0m"), std::string::npos);
    EXPECT_NE(choice.find("   1) Praxis Dr. med. Jürgen Müller (ICCSN: 80276883110000118001) (Ablaufdatum: " +
                          expiryOf("80276883110000118001") + ")\n"),
              std::string::npos)
        << choice;
    q->sendLine("1");
    q->expect("[√] Der Konnektor wurde erfolgreich registriert!");
    q->expect("Soll dies jetzt ausgeführt werden (j/n)?");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    // the protocol phase 2 completed keeps the marks of phase 1's page
    EXPECT_NE(entryOf(work.read("Quorvex-Protokoll.html"), "80276883110000118002").find(mark), std::string::npos);
}

}  // namespace
}  // namespace qvx::test
