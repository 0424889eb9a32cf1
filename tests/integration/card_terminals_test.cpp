/*
 * Tests Konnektor::addKTs against the simulator as it carries card terminals from an old record
 * over to a new Konnektor. The run reads the new terminal list, adds missing old terminals by IP,
 * activates or pairs terminals, rewrites references in the infomodell from old IDs to the new IDs
 * of the devices with the same MAC address, stores the model and turns the ONLINE scope back on.
 * Each test patches the simulator's terminal list, optionally injects faults, queues console
 * answers with typeAhead and captures the output. It then checks the lines shown, the perform
 * requests in the journal (through actions) and the infomodell in both the record and the
 * simulator state. addKTs reads the old record from its first argument and rewrites the second.
 */
#include <cstdlib>

#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "util/json_text.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// A terminal row as the simulator lists it; the hostname is derived from the ID.
Json terminal(const char* ctid, const char* mac, const char* ip, const char* correlation) {
    return {{"CTID", ctid},
            {"HOSTNAME", std::string("KT-") + ctid},
            {"IP_ADRESS", ip},
            {"MAC_ADRESS", mac},
            {"CORRELATION", correlation}};
}

// The new Konnektor finds three of the old terminals (two of them swap their IDs), can add a
// fourth by its address and knows nothing of a fifth.
Json newKonnektor() {
    return {{"endpoints", {{"cardterminals", {{"rows", Json::array()}}}}},
            {"discoverable_terminals",
             {terminal("CT_B", "AA", "10.0.0.1", "ACTIV"), terminal("CT_A", "BB", "10.0.0.2", "PAIRED"),
              terminal("CT_X", "CC", "10.0.0.3", "KNOWN")}},
            {"addable_terminals", {terminal("CT_Y", "EE", "10.0.0.5", "KNOWN")}}};
}

// Five old terminals. The infomodell refers to them by ID in KARTENTERMINALS and KT2M, while NOTIZ
// and CT_EXTRA are plain strings that merely contain IDs and must not change.
qvx::Json oldRecord() {
    return qvx::parseJson(R"({
      "cardterminals": {"rows": [
        {"CTID": "CT_A", "MAC_ADRESS": "AA", "IP_ADRESS": "10.0.0.1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_B", "MAC_ADRESS": "BB", "IP_ADRESS": "10.0.0.2", "CORRELATION": "ACTIV"},
        {"CTID": "CT_C", "MAC_ADRESS": "CC", "IP_ADRESS": "10.0.0.3", "CORRELATION": "KNOWN"},
        {"CTID": "CT_D", "MAC_ADRESS": "DD", "IP_ADRESS": "10.0.0.4", "CORRELATION": "ACTIV"},
        {"CTID": "CT_E", "MAC_ADRESS": "EE", "IP_ADRESS": "10.0.0.5", "CORRELATION": "PAIRED"}]},
      "management": {"MGM_LU_ONLINE": "DISABLE", "MGM_LU_SAK": "ENABLE"},
      "infomodell": {"KARTENTERMINALS": [{"ID": "CT_A"}, {"ID": "CT_B"}, {"ID": "CT_C"}, {"ID": "CT_D"}, {"ID": "CT_E"}],
                     "KT2M": [{"ID_L": "M1", "ID_R": "CT_A"}, {"ID_L": "M2", "ID_R": "CT_B"}],
                     "NOTIZ": "CT_A steht im Flur", "CT_EXTRA": "CT_AB"}
    })");
}

// Keeps only the perform calls, in journal order, as "name body", for example "pair-ct {"CtId":
// "CT_Y"}"; reads and stores are dropped.
std::vector<std::string> actions(const std::vector<Json>& journal) {
    constexpr std::string_view kPerform = "/administration/perform/";
    std::vector<std::string> out;
    for (const auto& e : journal) {
        const std::string path = e["path"];
        if (path.starts_with(kPerform)) out.push_back(path.substr(kPerform.size()) + " " + e["body"].get<std::string>());
    }
    return out;
}

class CardTerminals : public SimFixture {
protected:
    // A pause scale of zero removes the waits the pairing steps would otherwise take.
    void SetUp() override { setenv("QUORVEX_PAUSE_SCALE", "0", 1); }
};

TEST_F(CardTerminals, MigratesTerminalsAndRemapsTheModel) {
    // Every pair-ct fails with 500, so pairing CT_Y is refused and no pair-ct-finishing follows.
    startSim({.faults = {{"perform/pair-ct", R"({"status": 500, "body": "kein Pairing"})"}}, .scenarioPatch = newKonnektor()});
    auto k = connected();
    qvx::Json record = oldRecord();
    typeAhead("\n");  // ready for the pairing of CT_Y
    std::string out;
    std::vector<std::string> active;
    out = console([&] { active = k->addKTs(oldRecord(), record).activeTerminals; });
    EXPECT_EQ(active, (std::vector<std::string>{"CT_B", "CT_A"}));  // the terminals active at the end

    EXPECT_EQ(actions(sim->journal()),
              (std::vector<std::string>{
                  "discover-cts {}", R"(add-ct {"IP_ADRESS": "10.0.0.4", "HOSTNAME": "", "MAC_ADRESS": "", "TCP_PORT": ""})",
                  R"(add-ct {"IP_ADRESS": "10.0.0.5", "HOSTNAME": "", "MAC_ADRESS": "", "TCP_PORT": ""})",
                  R"(correlate-ct {"CORRELATION": "ACTIV", "CTID": "CT_A"})",
                  R"(correlate-ct {"CORRELATION": "ASSIGNED", "CTID": "CT_Y"})", R"(pair-ct {"CtId": "CT_Y"})"}));
    for (const auto& line : {green("[√] Kartenterminal mit der IP 10.0.0.1 wurde hinzugefügt!"),
                             green("[√] Kartenterminal mit der IP 10.0.0.2 wurde hinzugefügt!"),
                             red("[X] Kartenterminal mit der IP 10.0.0.4 konnte nicht hinzugefügt werden (F241)!"),
                             green("[√] Kartenterminal mit der IP 10.0.0.5 wurde hinzugefügt!"),
                             green("[√] Kartenterminal mit der IP-Adresse '10.0.0.1' / ID 'CT_B' ist bereits aktiv!"),
                             green("[√] Kartenterminal mit der IP-Adresse '10.0.0.2' / ID 'CT_A' wurde auf 'aktiv' gesetzt!"),
                             red("[X] Kartenterminal mit der ID CT_Y erlaubt keinen Pairingversuch (F243)!"),
                             green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!")})
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(out.find("10.0.0.3"), std::string::npos);                    // the known-only terminal: no message at all
    EXPECT_EQ(out.find("Pairingversuch unternommen"), std::string::npos);  // a refused pair-ct asks nothing

    // every reference carries the new ID of its own terminal; texts that only contain an ID stay
    const std::string expectedModel =
        R"({"KARTENTERMINALS": [{"ID": "CT_B"}, {"ID": "CT_A"}, {"ID": "CT_X"}, {"ID": "CT_D"}, {"ID": "CT_Y"}], )"
        R"("KT2M": [{"ID_L": "M1", "ID_R": "CT_B"}, {"ID_L": "M2", "ID_R": "CT_A"}], )"
        R"("NOTIZ": "CT_A steht im Flur", "CT_EXTRA": "CT_AB"})";
    // Compared as compact text so that key order counts, and the same model must reach the
    // simulator. Trace: old CT_A has MAC AA and becomes CT_B, CT_C (CC) becomes CT_X, CT_E (EE)
    // becomes the added CT_Y, and CT_D could not be added so it keeps its ID.
    EXPECT_EQ(toCompactJson(record["infomodell"]), expectedModel);
    const Json state = sim->state()["endpoints"];
    EXPECT_EQ(state["infomodell"].dump(), Json::parse(expectedModel).dump());
    // ONLINE is set back to ENABLE both in the record and on the Konnektor.
    EXPECT_EQ(record["management"]["MGM_LU_ONLINE"], "ENABLE");
    EXPECT_EQ(state["management"]["MGM_LU_ONLINE"], "ENABLE");

    // a second run maps from the old IDs again instead of swapping the swapped IDs back
    typeAhead("\n");
    console([&] { (void)k->addKTs(oldRecord(), record); });
    // The record now holds new IDs, but the mapping starts from the old record again, so the
    // result is unchanged.
    EXPECT_EQ(toCompactJson(record["infomodell"]), expectedModel);
}

// A terminal that takes its activation but is listed as PAIRED afterwards: its green line stays
// where it is, the final list then names it (F245) and the step is not complete.
TEST_F(CardTerminals, ATerminalThatStaysInactiveIsNamedAfterTheFinalList) {
    Json konnektor = newKonnektor();
    // The simulator accepts CT_A's activation but still lists it as PAIRED afterwards.
    konnektor["terminal_settings"] = {{"CT_A", {{"stays_inactive", true}}}};
    startSim({.faults = {{"perform/pair-ct", R"({"status": 500, "body": "kein Pairing"})"}}, .scenarioPatch = konnektor});
    auto k = connected();
    qvx::Json record = oldRecord();
    typeAhead("\n");
    TerminalSetup setup;
    const std::string out = console([&] { setup = k->addKTs(oldRecord(), record); });
    const std::string activated =
        green("[√] Kartenterminal mit der IP-Adresse '10.0.0.2' / ID 'CT_A' wurde auf 'aktiv' gesetzt!");
    const std::string named =
        red("[X] Kartenterminal mit der ID CT_A ist gepaired, konnte aber nicht in den Status 'aktiv' überführt werden (F245)!");
    ASSERT_NE(out.find(activated), std::string::npos) << out;
    // Comparing find positions checks that the F245 line comes after the green activation line.
    EXPECT_GT(out.find(named), out.find(activated)) << out;
    // CT_A is left out of the active list, so only CT_B remains.
    EXPECT_EQ(setup.activeTerminals, (std::vector<std::string>{"CT_B"}));
    EXPECT_FALSE(setup.complete);
}

TEST_F(CardTerminals, EmptyAnswerToTheRetryQuestionPairsAgain) {
    // pair-ct-finishing fails once with "belegt" and then succeeds. The new Konnektor already
    // lists CT_N as ASSIGNED while the old list is empty, so CT_N only needs pairing.
    startSim(
        {.faults = {{"perform/pair-ct-finishing", R"({"status": 500, "body": "belegt", "times": 1})"}},
         .scenarioPatch = {{"endpoints", {{"cardterminals", {{"rows", {terminal("CT_N", "NN", "10.0.0.9", "ASSIGNED")}}}}}}}});
    auto k = connected();
    qvx::Json record = qvx::parseJson(R"({"cardterminals": {"rows": []}, "management": {"MGM_LU_ONLINE": "DISABLE"},
                                         "infomodell": {}})");
    typeAhead("\n\n\n");  // ready, retry (an empty answer counts as yes), ready
    // The copy made by qvx::Json(record) is the old input, because record itself is rewritten
    // during the call.
    const std::string out = console([&] { (void)k->addKTs(qvx::Json(record), record); });
    const std::string question =
        yellow(" > Vielleicht sind alle Pairing-Blöcke belegt? Soll ein weiterer Pairingversuch unternommen werden (j/n)?");
    EXPECT_NE(out.find(red("[X] Kartenterminal mit der ID CT_N konnte nicht gepaired werden (F244)!") + "\n" + question),
              std::string::npos);
    EXPECT_NE(out.find(yellow("\n ==> Bitte bestätigen Sie den Pairingversuch am Terminal '10.0.0.9' ...\n")), std::string::npos);
    EXPECT_NE(out.find(green("[√] Kartenterminal mit der IP-Adresse '10.0.0.9' / ID 'CT_N' wurde erfolgreich gepaired!")),
              std::string::npos);
    const auto performed = actions(sim->journal());
    // the first pairing and the one asked for again
    EXPECT_EQ(std::count_if(performed.begin(), performed.end(), [](const std::string& a) { return a.starts_with("pair-ct {"); }),
              2);
}

TEST_F(CardTerminals, RetryQuestionAnsweredNoEndsThePairing) {
    // Without "times", finishing fails every round, so only the "n" answer stops the retries.
    startSim(
        {.faults = {{"perform/pair-ct-finishing", R"({"status": 500, "body": "belegt"})"}},
         .scenarioPatch = {{"endpoints", {{"cardterminals", {{"rows", {terminal("CT_N", "NN", "10.0.0.9", "ASSIGNED")}}}}}}}});
    auto k = connected();
    qvx::Json record = qvx::parseJson(R"({"cardterminals": {"rows": []}, "management": {"MGM_LU_ONLINE": "DISABLE"},
                                         "infomodell": {"X": 1}})");
    typeAhead("\n\n\nn\n");  // ready, yes, ready, no
    const std::string out = console([&] { (void)k->addKTs(qvx::Json(record), record); });
    const auto performed = actions(sim->journal());
    constexpr std::size_t kActions = 5;  // the discovery and two rounds of pairing and finishing
    ASSERT_GE(performed.size(), kActions);
    EXPECT_EQ(performed[0], "discover-cts {}");
    EXPECT_TRUE(performed[1].starts_with(R"(pair-ct {"CtId": "CT_N"})"));
    // The ACTION-ID value is not fixed, so only the text around it is checked.
    EXPECT_TRUE(performed[2].starts_with(R"(pair-ct-finishing {"CtId": "CT_N", "ACTION-ID": ")"));
    EXPECT_TRUE(performed[2].ends_with(R"(", "Activate": true, "FingerprintOK": true})"));
    EXPECT_TRUE(performed[3].starts_with("pair-ct {"));
    EXPECT_TRUE(performed[4].starts_with("pair-ct-finishing {"));
    // After "n" there is no third round.
    EXPECT_EQ(performed.size(), kActions);
    // an empty old list: the model is stored unchanged and ONLINE comes back on
    EXPECT_EQ(sim->state()["endpoints"]["infomodell"], Json::parse(R"({"X": 1})"));
    // The ONLINE line followed by an empty line is the last thing printed.
    EXPECT_TRUE(out.ends_with(green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!") + "\n\n")) << out;
}

TEST_F(CardTerminals, TerminalsSharingAMacAddressAreFlagged) {
    // The new Konnektor lists no terminals, and both old ones share the empty MAC address.
    startSim({.scenarioPatch = {{"endpoints", {{"cardterminals", {{"rows", Json::array()}}}}}}});
    auto k = connected();
    qvx::Json record = qvx::parseJson(R"({
      "cardterminals": {"rows": [{"CTID": "CT_1", "MAC_ADRESS": "", "IP_ADRESS": "10.0.0.1", "CORRELATION": "KNOWN"},
                                 {"CTID": "CT_2", "MAC_ADRESS": "", "IP_ADRESS": "10.0.0.2", "CORRELATION": "KNOWN"}]},
      "management": {"MGM_LU_ONLINE": "DISABLE"},
      "infomodell": {"KT2M": [{"ID_L": "M1", "ID_R": "CT_1"}, {"ID_L": "M2", "ID_R": "CT_2"}]}})");
    const std::string out = console([&] { (void)k->addKTs(qvx::Json(record), record); });
    // The warning gives how many old terminals share the MAC address and what it is.
    EXPECT_NE(out.find(yellow(" > Achtung: 2 Kartenterminals haben die MAC-Adresse ''. Ihre Verweise im Infomodell erhalten "
                              "dieselbe ID; bitte prüfen Sie die Zuordnung.")),
              std::string::npos)
        << out;
    // neither is listed by the new Konnektor: both end with the last one's old ID
    EXPECT_EQ(toCompactJson(record["infomodell"]),
              R"({"KT2M": [{"ID_L": "M1", "ID_R": "CT_2"}, {"ID_L": "M2", "ID_R": "CT_2"}]})");
}

// The lines of the output that warn, in order.
std::vector<std::string> warnings(const std::string& out) {
    // Returns each complete line that contains "Achtung", in order; a last line without a newline
    // is not examined.
    std::vector<std::string> found;
    std::size_t start = 0;
    for (auto nl = out.find('\n'); nl != std::string::npos; start = nl + 1, nl = out.find('\n', start)) {
        const std::string line = out.substr(start, nl - start);
        if (line.find("Achtung") != std::string::npos) found.push_back(line);
    }
    return found;
}

// Where matching by MAC address cannot say which device a reference means, or lets a reference
// pass to another device, the technician is told; nothing is silently merged.
TEST_F(CardTerminals, GuessedOrMisdirectedMappingsAreFlagged) {
    struct Case {
        const char* what;
        // The new list for a case; every row is ACTIV so no pairing or console answer is needed.
        Json newRows;  // what the new Konnektor lists (all active: no pairing)
        const char* oldRows;
        const char* model;
        std::vector<std::string> warnings;
        const char* expectedModel;
    };
    // In the first case CT_E is also absent, but nobody else holds its ID, so only CT_D is warned
    // about. In the third, SLOTS "CT_A" is renamed to "CT_B" and clashes with the unchanged
    // "CT_B", so the renamed entry (4) stays and the old one (2) is dropped. In the fourth, CT_1
    // and CT_2 swap and the SLOTS keys keep their order.
    const Case cases[] = {
        {"an old terminal keeps its ID, which the new Konnektor gave to another device",
         {terminal("CT_A", "AA", "10.0.0.1", "ACTIV"), terminal("CT_D", "FF", "10.0.0.9", "ACTIV")},
         R"([{"CTID": "CT_A", "MAC_ADRESS": "AA", "IP_ADRESS": "10.0.0.1", "CORRELATION": "ACTIV"},
             {"CTID": "CT_D", "MAC_ADRESS": "DD", "IP_ADRESS": "10.0.0.4", "CORRELATION": "KNOWN"},
             {"CTID": "CT_E", "MAC_ADRESS": "EE", "IP_ADRESS": "10.0.0.5", "CORRELATION": "KNOWN"}])",
         R"({"KT2M": [{"ID_L": "M1", "ID_R": "CT_A"}, {"ID_L": "M1", "ID_R": "CT_D"}, {"ID_L": "M2", "ID_R": "CT_E"}]})",
         {yellow(" > Achtung: Das Kartenterminal mit der IP 10.0.0.4 (MAC-Adresse 'DD') ist am neuen Konnektor nicht "
                 "vorhanden und behält im Infomodell die ID 'CT_D'. Diese ID trägt am neuen Konnektor das Kartenterminal "
                 "mit der IP 10.0.0.9 (MAC-Adresse 'FF'); bitte prüfen Sie die Zuordnung.")},
         R"({"KT2M": [{"ID_L": "M1", "ID_R": "CT_A"}, {"ID_L": "M1", "ID_R": "CT_D"}, {"ID_L": "M2", "ID_R": "CT_E"}]})"},
        {"two terminals of the new Konnektor share a MAC address",
         {terminal("CT_1", "AA", "10.0.0.1", "ACTIV"), terminal("CT_2", "BB", "10.0.0.2", "ACTIV"),
          terminal("CT_3", "AA", "10.0.0.3", "ACTIV")},
         R"([{"CTID": "CT_9", "MAC_ADRESS": "AA", "IP_ADRESS": "10.0.0.1", "CORRELATION": "ACTIV"}])",
         R"({"KT2M": [{"ID_L": "M1", "ID_R": "CT_9"}]})",
         {yellow(" > Achtung: 2 Kartenterminals am neuen Konnektor haben die MAC-Adresse 'AA' (IDs 'CT_1', 'CT_3'). Die "
                 "Verweise der alten Kartenterminals mit dieser MAC-Adresse erhalten die ID 'CT_1'; bitte prüfen Sie die "
                 "Zuordnung.")},
         R"({"KT2M": [{"ID_L": "M1", "ID_R": "CT_1"}]})"},
        {"two old IDs end as one, and the model uses them as member names",
         {terminal("CT_B", "AA", "10.0.0.1", "ACTIV")},
         R"([{"CTID": "CT_A", "MAC_ADRESS": "AA", "IP_ADRESS": "10.0.0.1", "CORRELATION": "ACTIV"},
             {"CTID": "CT_B", "MAC_ADRESS": "BB", "IP_ADRESS": "10.0.0.2", "CORRELATION": "KNOWN"}])",
         R"({"SLOTS": {"CT_A": 4, "CT_B": 2}, "KT2M": [{"ID_L": "M1", "ID_R": "CT_A"}, {"ID_L": "M2", "ID_R": "CT_B"}]})",
         {yellow(" > Achtung: Das Kartenterminal mit der IP 10.0.0.2 (MAC-Adresse 'BB') ist am neuen Konnektor nicht "
                 "vorhanden und behält im Infomodell die ID 'CT_B'. Diese ID trägt am neuen Konnektor das Kartenterminal "
                 "mit der IP 10.0.0.1 (MAC-Adresse 'AA'); bitte prüfen Sie die Zuordnung."),
          yellow(" > Achtung: Im Infomodell erhielten zwei Einträge denselben Namen 'CT_B'; der Eintrag mit dem bisherigen "
                 "Namen 'CT_B' wurde nicht übernommen. Bitte prüfen Sie die Zuordnung.")},
         R"({"SLOTS": {"CT_B": 4}, "KT2M": [{"ID_L": "M1", "ID_R": "CT_B"}, {"ID_L": "M2", "ID_R": "CT_B"}]})"},
        {"every old terminal is found or keeps an ID nobody else has",
         {terminal("CT_2", "AA", "10.0.0.1", "ACTIV"), terminal("CT_1", "BB", "10.0.0.2", "ACTIV")},
         R"([{"CTID": "CT_1", "MAC_ADRESS": "AA", "IP_ADRESS": "10.0.0.1", "CORRELATION": "ACTIV"},
             {"CTID": "CT_2", "MAC_ADRESS": "BB", "IP_ADRESS": "10.0.0.2", "CORRELATION": "ACTIV"},
             {"CTID": "CT_3", "MAC_ADRESS": "CC", "IP_ADRESS": "10.0.0.3", "CORRELATION": "KNOWN"}])",
         R"({"SLOTS": {"CT_1": 4, "CT_2": 2, "CT_3": 1}})",
         {},
         R"({"SLOTS": {"CT_2": 4, "CT_1": 2, "CT_3": 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();  // the next Konnektor takes the same address
        startSim({.scenarioPatch = {{"endpoints", {{"cardterminals", {{"rows", c.newRows}}}}}}});
        auto k = connected();
        // The record is assembled as text from the case's old rows and model, with ONLINE disabled
        // as in the other tests.
        qvx::Json record = qvx::parseJson(std::string(R"({"cardterminals": {"rows": )") + c.oldRows +
                                          R"(}, "management": {"MGM_LU_ONLINE": "DISABLE"}, "infomodell": )" + c.model + "}");
        const std::string out = console([&] { (void)k->addKTs(qvx::Json(record), record); });
        EXPECT_EQ(warnings(out), c.warnings) << out;
        EXPECT_EQ(toCompactJson(record["infomodell"]), c.expectedModel);
        // The stored model must equal the one left in the record.
        EXPECT_EQ(sim->state()["endpoints"]["infomodell"], Json::parse(c.expectedModel));
        // the warnings reach the session log as well
        for (const auto& w : c.warnings) EXPECT_NE(dir.read(kLogFile).find(w), std::string::npos) << w;
    }
}

// Without the new terminal list nothing is added, paired or remapped, and the model stays as it
// is; the ONLINE scope goes on again all the same.
TEST_F(CardTerminals, UnreadableTerminalListLeavesTheModelAlone) {
    // The new terminal list cannot be read, so there is nothing to match the old IDs against.
    startSim({.faults = {{"json-data/cardterminals", R"({"status": 500, "body": "x"})"}}});
    auto k = connected();
    qvx::Json record = oldRecord();
    // EXPECT_NO_THROW inside the capture shows that the failed read is reported, not thrown.
    const std::string out = console([&] { EXPECT_NO_THROW((void)k->addKTs(oldRecord(), record)); });
    EXPECT_EQ(record["infomodell"], oldRecord()["infomodell"]);
    EXPECT_EQ(record["management"]["MGM_LU_ONLINE"], "ENABLE");
    EXPECT_NE(out.find(green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!")), std::string::npos) << out;
    // Collects only the writes and actions: the discovery itself and storing management to turn
    // ONLINE back on.
    std::vector<std::string> changes;
    for (const auto& path : sim->journalPaths())
        if (path.find("json-store") != std::string::npos || path.find("perform/") != std::string::npos) changes.push_back(path);
    EXPECT_EQ(changes, (std::vector<std::string>{"POST /administration/perform/discover-cts",
                                                 "POST /administration/json-store/management"}));
}

}  // namespace
}  // namespace qvx::test
