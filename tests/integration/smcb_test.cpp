/*
 * Integration tests of how a Konnektor session handles SMC-B cards against the simulator: matching
 * cards to IDs and Mandants in the information model, entering newly inserted cards into that
 * model, reading Telematik IDs and choosing a card for registration by its PIN state. Each test
 * builds a card list and a model with card() and konnektorWith(), starts the simulator with them
 * as a scenario patch and connects through the fixture, which leaves the journal empty after the
 * login. The checks then read the console text, the simulator's stored state and the journal of
 * requests. setFault gives an endpoint a fixed answer, and the PIN test clears those answers
 * between its cases.
 */
#include <cstdio>

#include "platform/clock.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "util/date_text.h"
#include "util/json_text.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// A date that many days from today, as the Konnektor lists expiry dates ("31.12.2027").
std::string dateInDays(long long days) {
    // Counts the days since the epoch for today's local date, adds the offset and turns the sum
    // back into a calendar date, so a negative count gives a past date: -1 is yesterday, as the
    // expiry case in the choice test uses.
    const qvx::CalendarDate d = qvx::dateFromDays(qvx::daysSinceEpoch(qvx::localNow().date) + days);
    char text[32];
    // Day and month are padded to two digits and the year to four, joined by dots; 32 bytes hold
    // any such text.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year);
    return text;
}

// Cards valid for a good while, whatever the day of the run.
const std::string kValid = dateInDays(400);

// One row of the cards endpoint. The type defaults to SMC-B, so an HBA row has to pass it. The
// terminal is given as CT_ID here, while the cards getSMCBs returns carry it as CT, as the first
// test's expected dump shows.
Json card(const char* iccsn, const char* holder, const char* handle, const char* ct, const char* type = "SMC-B",
          const std::string& expiry = kValid) {
    return {{"TYPE", type}, {"ICCSN", iccsn}, {"CARDHOLDERNAME", holder}, {"CARDHANDLE", handle}, {"CERTEXPIRATIONDATE", expiry},
            {"CT_ID", ct}};
}

// A new Konnektor with these cards and this information model.
Json konnektorWith(const std::vector<Json>& cards, const Json& model) {
    // The patch nests the card rows under endpoints.cards.rows and the model under
    // endpoints.infomodell.
    return {{"endpoints", {{"cards", {{"rows", cards}}}, {"infomodell", model}}}};
}

// Splits at each newline. A last piece with no newline after it is dropped, so only complete lines
// come back, and an empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

class Smcb : public SimFixture {};

TEST_F(Smcb, IdsAndMandantsFromTheModel) {
    // Card 801 has two SMBEN entries with SMB-A first. SMB-A is assigned to both M-ohne-KT and M1,
    // but only M1 has a terminal (CT1) in KT2M. M2's KT2M entry carries an extra field.
    const Json model = Json::parse(R"({
      "SMBEN": [{"ICCSN": "801", "ID": "SMB-A"}, {"ICCSN": "801", "ID": "SMB-A2"}, {"ICCSN": "802", "ID": "SMB-B"}],
      "SMB2M": [{"ID_L": "M-ohne-KT", "ID_R": "SMB-A"}, {"ID_L": "M1", "ID_R": "SMB-A"}, {"ID_L": "M2", "ID_R": "SMB-B"}],
      "KT2M": [{"ID_L": "M1", "ID_R": "CT1"}, {"ID_L": "M2", "ID_R": "CT2", "EXTRA": 1}]
    })");
    // Four cards: the HBA is not an SMC-B and is filtered out, and 803 has no SMBEN entry at all.
    startSim({.scenarioPatch = konnektorWith({card("801", "Praxis A", "H-A", "CT1"), card("900", "Dr. HBA", "H-H", "CT1", "HBA"),
                                              card("802", "Praxis B", "H-B", "CT2"), card("803", "Neue Praxis", "H-C", "CT1")},
                                             model)});
    auto k = connected();
    std::vector<qvx::Json> smcbs;
    const std::string out = console([&] { smcbs = k->getSMCBs(qvx::Json::object()); });
    ASSERT_EQ(smcbs.size(), 3u);  // the HBA is no SMC-B
    // first SMBEN match; the candidate whose terminal is not assigned to it is passed over
    EXPECT_EQ(smcbs[0].dump(), R"({"ICCSN":"801","CARDHOLDERNAME":"Praxis A","CARDHANDLE":"H-A","CERTEXPIRATIONDATE":")" +
                                   kValid +
                                   R"(",)"
                                   R"("CT":"CT1","ID":"SMB-A","MANDANT":"M1"})");
    // a KT2M entry with a further field does not count
    EXPECT_EQ(smcbs[1]["ID"], "SMB-B");
    // SMB-B's Mandant M2 is not accepted, so its MANDANT stays null and the F282 line for SMB-B
    // follows.
    EXPECT_TRUE(smcbs[1]["MANDANT"].is_null());
    // 803 has no ID (F281). Its Mandant search then runs without an ID and reports it as None
    // (F282).
    EXPECT_TRUE(smcbs[2]["ID"].is_null());
    EXPECT_TRUE(smcbs[2]["MANDANT"].is_null());
    // Only the last four console lines are compared; what the calls print before them is not
    // checked.
    const auto shown = lines(out);
    const std::vector<std::string> expectedTail = {
        "   (Nutze Mandant 'M1' für SMCB-Aktion)",
        red("[X] Konnte keinen passenden Mandanten zu der SMC-B mit der ID SMB-B finden (F282)!"),
        red("[X] Konnte keine ID zu der SMC-B mit der ICCSN 803 finden (F281)!"),
        red("[X] Konnte keinen passenden Mandanten zu der SMC-B mit der ID None finden (F282)!")};
    ASSERT_GE(shown.size(), expectedTail.size());
    // std::ssize gives a signed count, so it can be subtracted from the end iterator.
    EXPECT_EQ(std::vector<std::string>(shown.end() - std::ssize(expectedTail), shown.end()), expectedTail);
    // the Mandant notice is for the console only
    EXPECT_EQ(dir.read(kLogFile).find("Nutze Mandant"), std::string::npos);
}

TEST_F(Smcb, NewCardsEnterTheModelWithTheOldCardsMandants) {
    // The record: the old SMC-B (last SMBEN entry wins) assigned to two Mandants; IDs 1 and 2 are taken.
    const Json oldModel = Json::parse(R"({
      "SMBEN": [{"ICCSN": "801", "ID": "SMB-alt"}, {"ICCSN": "801", "ID": "SMB-Praxis"}],
      "SMB2M": [{"ID_L": "M1", "ID_R": "SMB-Praxis"}, {"ID_L": "M2", "ID_R": "SMB-Praxis"}, {"ID_L": "M9", "ID_R": "SMB-alt"}],
      "KT2M": [], "NOTIZ": "SMC-B-Neu-1 und SMC-B-Neu-2 gab es schon"
    })");
    // The record names 801 as the card the old Konnektor used. Its model is copied into a
    // qvx::Json through its text.
    const qvx::Json record = {{"registrationservice", {{"MGM_TI_ACCESS_GRANTED_USED_SMCB", "801"}}},
                              {"infomodell", qvx::Json::parse(oldModel.dump())}};
    const Json newModel = Json::parse(R"({"SMBEN": [{"ICCSN": "801", "ID": "SMB-Praxis"}], "SMB2M": [], "KT2M": [], "X": 1})");
    startSim(
        {.scenarioPatch = konnektorWith(
             {card("801", "Alt", "H1", "CT1"), card("804", "Neu 1", "H4", "CT1"), card("805", "Neu 2", "H5", "CT2")}, newModel)});
    auto k = connected();
    const std::string out = console([&] { EXPECT_TRUE(k->addNewSMCBsToInfomodell(record)); });
    // The console names the card whose assignments are copied to the new cards.
    EXPECT_NE(out.find(" > Es werden die Zuordnungen von der SMC-B mit der ICCSN 801 übernommen ...\n"), std::string::npos);
    const Json stored = sim->state()["endpoints"]["infomodell"];
    // 801 keeps its entry, and 804 and 805 are appended after it. Each new card gets both Mandants
    // of SMB-Praxis (M1 and M2), while M9 of SMB-alt is not copied.
    EXPECT_EQ(stored["SMBEN"].dump(),
              R"([{"ICCSN":"801","ID":"SMB-Praxis"},{"ICCSN":"804","ID":"SMC-B-Neu-3"},{"ICCSN":"805","ID":"SMC-B-Neu-4"}])");
    EXPECT_EQ(stored["SMB2M"].dump(), R"([{"ID_L":"M1","ID_R":"SMC-B-Neu-3"},{"ID_L":"M2","ID_R":"SMC-B-Neu-3"},)"
                                      R"({"ID_L":"M1","ID_R":"SMC-B-Neu-4"},{"ID_L":"M2","ID_R":"SMC-B-Neu-4"}])");
    EXPECT_EQ(stored["X"], 1);

    // A second run in the same session does not enter the same cards twice.
    console([&] { EXPECT_TRUE(k->addNewSMCBsToInfomodell(record)); });
    // The whole stored model is unchanged, so the second run entered nothing.
    EXPECT_EQ(sim->state()["endpoints"]["infomodell"], stored);
}

// Three runs with cards inserted between them. No earlier new IDs appear in this record, so
// numbering starts at 1, and each run enters only the cards the stored model lacks: 804 becomes
// Neu-1, 806 becomes Neu-2 and 807 becomes Neu-3. Each gets SMB-Praxis's single Mandant M1.
TEST_F(Smcb, CardInsertedBetweenTwoRunsGetsAnIdOfItsOwn) {
    const qvx::Json record = qvx::parseJson(R"({"registrationservice": {"MGM_TI_ACCESS_GRANTED_USED_SMCB": "801"},
      "infomodell": {"SMBEN": [{"ICCSN": "801", "ID": "SMB-Praxis"}], "SMB2M": [{"ID_L": "M1", "ID_R": "SMB-Praxis"}],
                     "KT2M": []}})");
    const Json newModel = Json::parse(R"({"SMBEN": [{"ICCSN": "801", "ID": "SMB-Praxis"}], "SMB2M": [], "KT2M": []})");
    startSim({.scenarioPatch = konnektorWith({card("801", "Alt", "H1", "CT1"), card("804", "Neu 1", "H4", "CT1")}, newModel)});
    auto k = connected();
    console([&] { EXPECT_TRUE(k->addNewSMCBsToInfomodell(record)); });
    // Adds a row to the simulator's card list while the session stays connected.
    sim->insertCard(card("806", "Neu 2", "H6", "CT2"));
    console([&] { EXPECT_TRUE(k->addNewSMCBsToInfomodell(record)); });
    sim->insertCard(card("807", "Neu 3", "H7", "CT2"));
    console([&] { EXPECT_TRUE(k->addNewSMCBsToInfomodell(record)); });

    const Json stored = sim->state()["endpoints"]["infomodell"];
    EXPECT_EQ(stored["SMBEN"].dump(), R"([{"ICCSN":"801","ID":"SMB-Praxis"},{"ICCSN":"804","ID":"SMC-B-Neu-1"},)"
                                      R"({"ICCSN":"806","ID":"SMC-B-Neu-2"},{"ICCSN":"807","ID":"SMC-B-Neu-3"}])");
    EXPECT_EQ(stored["SMB2M"].dump(), R"([{"ID_L":"M1","ID_R":"SMC-B-Neu-1"},{"ID_L":"M1","ID_R":"SMC-B-Neu-2"},)"
                                      R"({"ID_L":"M1","ID_R":"SMC-B-Neu-3"}])");
    // and each card finds its own ID again
    std::vector<qvx::Json> smcbs;
    console([&] { smcbs = k->getSMCBs(qvx::Json::object()); });
    // Indices 2 and 3 are 806 and 807, in the order they were inserted; their IDs now come from
    // the stored model by ICCSN.
    ASSERT_EQ(smcbs.size(), 4u);
    EXPECT_EQ(smcbs[2]["ID"], "SMC-B-Neu-2");
    EXPECT_EQ(smcbs[3]["ID"], "SMC-B-Neu-3");
}

// The record names 999 as the card in use, but its SMBEN list is empty.
TEST_F(Smcb, OldCardMissingFromTheOldModelGivesF224AndNoRequest) {
    startSim();
    auto k = connected();
    const qvx::Json record = {{"registrationservice", {{"MGM_TI_ACCESS_GRANTED_USED_SMCB", "999"}}},
                              {"infomodell", {{"SMBEN", qvx::Json::array()}, {"SMB2M", qvx::Json::array()}}}};
    // ok starts as true, so the failed check proves the call itself returned false.
    bool ok = true;
    const std::string out = console([&] { ok = k->addNewSMCBsToInfomodell(record); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              red("[X] Im Infomodell des alten Konnektors war die SMC-B mit der ICCSN 999 nicht eingerichtet (F224)!") + "\n");
    // The journal was emptied after login, so an empty journal means F224 stops the call before
    // any request.
    EXPECT_TRUE(sim->journal().empty());
}

// Card 802 (S2) has no SMB2M entry and so no Mandant. Each case breaks one of the two lookups: an
// empty client-system list or OK false gives F231, and a workplace answer without INPUT_WPS gives
// F232.
TEST_F(Smcb, TelematikIdFailuresArePerCard) {
    const Json model = Json::parse(R"({"SMBEN": [{"ICCSN": "801", "ID": "S1"}, {"ICCSN": "802", "ID": "S2"}],
      "SMB2M": [{"ID_L": "M1", "ID_R": "S1"}], "KT2M": [{"ID_L": "M1", "ID_R": "CT1"}]})");
    startSim({.scenarioPatch = konnektorWith({card("801", "A", "H1", "CT1"), card("802", "B", "H2", "CT1")}, model)});
    auto k = connected();
    struct Case {
        Json clientSystems;  // answer to get-input-cls
        Json workplaces;     // answer to get-input-wps
        const char* code;
    };
    const Case cases[] = {
        {{{"OK", true}, {"INPUT_CLS", Json::array()}}, {{"OK", true}, {"INPUT_WPS", {"AP1"}}}, "F231"},
        {{{"OK", false}, {"INPUT_CLS", {"CS1"}}}, {{"OK", true}, {"INPUT_WPS", {"AP1"}}}, "F231"},
        {{{"OK", true}, {"INPUT_CLS", {"CS1"}}}, {{"OK", true}}, "F232"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Both fixed answers stay in place until the next case overwrites them.
        sim->setFault("perform/get-input-cls", {{"status", 200}, {"body", c.clientSystems.dump()}});
        sim->setFault("perform/get-input-wps", {{"status", 200}, {"body", c.workplaces.dump()}});
        SmcbOverview overview;
        const std::string out = console([&] { overview = k->getSMCBwithTelematikId(qvx::Json::object()); });
        // complete is false once any card fails.
        EXPECT_FALSE(overview.complete);
        const std::vector<qvx::Json>& smcbs = overview.cards;
        ASSERT_EQ(smcbs.size(), 2u);
        // every card is tried, the one without a Mandant too, and each reports for itself
        for (const char* handle : {"H1", "H2"})
            EXPECT_NE(out.find(red(std::string("[X] Die TelematikID der SMC-B '") + handle +
                                   "' konnte nicht ausgelesen werden (" + c.code + ")!")),
                      std::string::npos)
                << out;
        // A failed card still gets the key, set to an empty string.
        EXPECT_EQ(smcbs[0]["TELEMATIKID"], "");
        EXPECT_EQ(smcbs[1]["TELEMATIKID"], "");
    }
    // the card without a Mandant is asked for with null
    const auto journal = sim->journal();
    // The body is compared as text, so its spacing matters; a Mandant that cannot be found is sent
    // as null.
    EXPECT_EQ(journal.back()["body"], R"({"CARDHANDLE": "H2", "MANDANT": null})");
}

TEST_F(Smcb, ChoiceIsAskedUntilTheAnswerNamesACard) {
    const Json model = Json::parse(R"({"SMBEN": [], "SMB2M": [], "KT2M": []})");
    // status-pin answers VERIFIABLE. The empty model gives every card a null ID and Mandant, and
    // card 803 expired yesterday.
    startSim(
        {.faults = {{"perform/status-pin", R"({"status": 200, "body": "{\"success\": true, \"PINSTATUS\": \"VERIFIABLE\"}"})"}},
         .scenarioPatch = konnektorWith({card("801", "Praxis A", "H1", "CT1"), card("802", "Praxis B", "H2", "CT1"),
                                         card("803", "Praxis C", "H3", "CT1", "SMC-B", dateInDays(-1))},
                                        model)});
    auto k = connected();
    // Six answers. 0 and 4 lie outside 1..3, and " 1" with a leading space, "1x" with trailing
    // text and the empty line are refused too; "02" is read as 2 and picks 802.
    typeAhead("0\n4\n 1\n1x\n\n02\n");
    std::optional<qvx::Json> chosen;
    const std::string out = console([&] { chosen = k->prepareSMCBforRegistration(qvx::Json::object()); });
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["ICCSN"], "802");
    // Choosing a card adds no TELEMATIKID to it.
    EXPECT_FALSE(chosen->contains("TELEMATIKID"));
    // the card that expired yesterday is offered, marked red
    EXPECT_NE(out.find("   1) Praxis A (ICCSN: 801) (Ablaufdatum: " + kValid +
                       ")\n   2) Praxis B (ICCSN: 802) (Ablaufdatum: " + kValid +
                       ")\n   3) Praxis C (ICCSN: 803) (Ablaufdatum: " + dateInDays(-1) + ")" + red(" (abgelaufen!)") + "\n"),
              std::string::npos)
        << out;
    std::size_t reasks = 0;
    // Each search starts one past the last hit, so every re-ask is counted once.
    for (auto pos = out.find(" Bitte wählen Sie eine verfügbare SMC-B!"); pos != std::string::npos;
         pos = out.find(" Bitte wählen Sie eine verfügbare SMC-B!", pos + 1))
        ++reasks;
    EXPECT_EQ(reasks, 5u);  // every answer typed but the last
    EXPECT_NE(
        out.find(yellow("Folgende SMC-B wurde zur Registrierung des Konnektors gewählt:") + "\n" + yellow("Praxis B (802)")),
        std::string::npos);
    const auto journal = sim->journal();
    // For VERIFIABLE the status query is the last request; the chosen card is asked for with a
    // null Mandant, since the model is empty.
    EXPECT_EQ(journal.back()["path"], "/administration/perform/status-pin");
    EXPECT_EQ(journal.back()["body"], R"({"CARDHANDLE": "H2", "MANDANT": null})");
}

TEST_F(Smcb, PinStatesDecideWhatHappens) {
    struct Case {
        const char* status;
        const char* workplaceAnswer;  // get-input-wps
        const char* actionAnswer;     // change-pin or unblock-pin
        bool chosen;
        std::string lastLine;
        const char* lastRequest;
    };
    // VERIFIED and VERIFIABLE end after the status query. TRANSPORT_PIN and EMPTY_PIN look up
    // workplaces and then change the PIN: F264 when the lookup fails, F265 when the change fails.
    // BLOCKED does the same with unblock-pin: F266 for an empty workplace list, F267 when OK is
    // not true (the string "ja" does not count). An unknown status gives F268.
    const Case cases[] = {
        {"VERIFIED", nullptr, nullptr, true, green("[√] SMC-B-Pin ist verifiziert!"), "status-pin"},
        {"VERIFIABLE", nullptr, nullptr, true, " > Performe Änderung in Endpunkt 'status-pin'", "status-pin"},
        {"TRANSPORT_PIN", R"({"OK": true, "INPUT_WPS": ["AP1"]})", R"({"OK": true})", true,
         green("[√] SMC-B-Pin wurde erfolgreich geändert!"), "change-pin"},
        {"EMPTY_PIN", R"({"OK": false})", nullptr, false,
         red("[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F264)!"), "get-input-wps"},
        {"TRANSPORT_PIN", R"({"OK": true, "INPUT_WPS": ["AP1"]})", R"({"OK": false})", false,
         red("[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F265)!"), "change-pin"},
        {"BLOCKED", R"({"OK": true, "INPUT_WPS": ["AP1"]})", R"({"OK": true})", true,
         green("[√] SMC-B-Pin wurde erfolgreich entsperrt!"), "unblock-pin"},
        {"BLOCKED", R"({"OK": true, "INPUT_WPS": []})", nullptr, false,
         red("[X] Die Pin der gewählten SMC-B konnte nicht entsperrt werden (F266)!"), "get-input-wps"},
        {"BLOCKED", R"({"OK": true, "INPUT_WPS": ["AP1"]})", R"({"OK": "ja"})", false,
         red("[X] Die Pin der gewählten SMC-B konnte nicht entsperrt werden (F267)!"), "unblock-pin"},
        {"GESPERRT?", nullptr, nullptr, false, red("[X] Unbekannter Pin-Status: 'GESPERRT?' (F268)!"), "status-pin"},
    };
    // S1 reaches Mandant M1 through SMB2M, and M1 reaches terminal CT1 through KT2M, so the PIN
    // actions carry M1.
    const Json model = Json::parse(R"({"SMBEN": [{"ICCSN": "801", "ID": "S1"}], "SMB2M": [{"ID_L": "M1", "ID_R": "S1"}],
                                       "KT2M": [{"ID_L": "M1", "ID_R": "CT1"}]})");
    startSim({.scenarioPatch = konnektorWith({card("801", "Einzel", "H1", "CT1")}, model)});
    auto k = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " -> " + c.lastRequest);
        // Emptied each round, so the journal's last entry belongs to this case.
        sim->clearJournal();
        sim->setFault("perform/status-pin", {{"status", 200}, {"body", Json{{"success", true}, {"PINSTATUS", c.status}}.dump()}});
        // Clears the previous case's answers so they do not carry over into cases that set none.
        for (const char* action : {"perform/get-input-wps", "perform/change-pin", "perform/unblock-pin"}) sim->clearFault(action);
        if (c.workplaceAnswer) sim->setFault("perform/get-input-wps", {{"status", 200}, {"body", c.workplaceAnswer}});
        if (c.actionAnswer) {
            // Both actions get the same answer, since a case reaches only one of them.
            sim->setFault("perform/change-pin", {{"status", 200}, {"body", c.actionAnswer}});
            sim->setFault("perform/unblock-pin", {{"status", 200}, {"body", c.actionAnswer}});
        }
        std::optional<qvx::Json> chosen;
        const std::string out = console([&] { chosen = k->prepareSMCBforRegistration(qvx::Json::object()); });
        EXPECT_EQ(chosen.has_value(), c.chosen);
        EXPECT_TRUE(out.ends_with(c.lastLine + "\n")) << out;
        const auto journal = sim->journal();
        EXPECT_EQ(journal.back()["path"], std::string("/administration/perform/") + c.lastRequest);
        if (std::string(c.lastRequest) == "change-pin" || std::string(c.lastRequest) == "unblock-pin") {
            // The action carries the card's handle, its Mandant and the first workplace listed.
            EXPECT_EQ(journal.back()["body"], R"({"CARDHANDLE": "H1", "MANDANT": "M1", "WORKPLACE": "AP1"})");
        }
    }
}

TEST_F(Smcb, NoCardOrNoStatusEndsWithoutAChoice) {
    // The status answer has OK in place of success, and the status counts as not read (F261)
    // despite VERIFIED.
    startSim({.faults = {{"perform/status-pin", R"({"status": 200, "body": "{\"OK\": true, \"PINSTATUS\": \"VERIFIED\"}"})"}},
              .scenarioPatch =
                  konnektorWith({card("801", "A", "H1", "CT1")}, Json::parse(R"({"SMBEN": [], "SMB2M": [], "KT2M": []})"))});
    auto k = connected();
    // chosen starts with a value, so the check shows the call returned none.
    std::optional<qvx::Json> chosen = qvx::Json::object();
    std::string out = console([&] { chosen = k->prepareSMCBforRegistration(qvx::Json::object()); });
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(out.ends_with(red("[X] Der Pin-Status zur gewählten SMC-B konnte nicht abgefragt werden (F261)!") + "\n"));

    // An empty card list ends the call with F221 before any choice.
    sim->setFault("json-data/cards", {{"status", 200}, {"body", R"({"rows": []})"}});
    out = console([&] { chosen = k->prepareSMCBforRegistration(qvx::Json::object()); });
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(out.ends_with(
        red("[X] Es ist keine SMC-B eingesteckt (F221). Daher kann keine Registrierung durchgeführt werden.") + "\n"));
}

}  // namespace
}  // namespace qvx::test
