// Konnektor answers of the wrong shape at status 200 (false, null, a list, a map without the field
// an operation reads): every operation that reads fields of an answer takes its own failure path,
// sends nothing it cannot fill and goes on. None ends in an unexpected failure.
#include <functional>

#include "ais/QVX_AIS_Dispatcher.h"
#include "app/setup_steps.h"
#include "app/workflow.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "sim_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// Each reader starts the simulator from one of these two scenarios, chosen by whether its
// operation works on the old or the new Konnektor.
constexpr const char* kOld = QVX_SOURCE_DIR "/sim/scenarios/old-konnektor.json";
constexpr const char* kNew = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json";
// The number of SMC-B cards in the new scenario; readers whose fault hits a later answer still
// expect every card to be returned.
constexpr std::size_t kSmcbsOfTheNewKonnektor = 3;

// Builds the exact red console line that is printed when an answer lacks a field; the test looks
// for it with a newline appended.
std::string missing(const std::string& entity, const std::string& field) {
    return red("[X] Antwort des Endpunkts '" + entity + "' enthält kein Feld '" + field + "'!");
}

// One operation that reads fields of one answer.
struct Reader {
    // Also the first part of the generated test name.
    std::string name;
    // The simulator endpoint, below /administration/, whose answer is replaced by the shaped body.
    std::string faultKey;
    const char* scenario;
    std::string lacking;  // besides the four common shapes: a map without the field read first
    // Calls the operation inside the console capture and checks its return value there.
    std::function<void(Konnektor&)> run;
    std::vector<std::string> shown;    // these lines, in this order
    std::vector<std::string> notSent;  // "METHOD /path" of requests that must not be made
    std::string typed{};               // console input
};

// A snapshot built from the old scenario, used as the old-Konnektor record by the operations that
// compare or migrate.
qvx::Json oldRecord() { return recordFromScenario("old-konnektor.json"); }

// Dr. Müller's card is the first SMC-B of the new Konnektor; its own model knows no SMC-B.
const std::string kNoIdForMueller = red("[X] Konnte keine ID zu der SMC-B mit der ICCSN 80276883110000118001 finden (F281)!");
// addKTs prints this line at its end even when a read inside it failed, as the cardterminals and
// pair-ct entries expect.
const std::string kOnlineOn = green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!");

// In most entries the lacking body holds another field of the same answer, so the map is not empty
// but still misses the field that is read first.
std::vector<Reader> readers() {
    return {
        {"signservice_in_disableTLS",
         "json-retrieve/signservice",
         kNew,
         R"({"SAK_SIMPLE_SIGNATURE_MODE": "ENABLE"})",
         [](Konnektor& k) { EXPECT_FALSE(k.disableTLS()); },
         {missing("signservice", "SAK_COMFORT_SIGNATURE"), " > Sammle Informationen zu 'clientsysteme'"},
         {"POST /administration/json-store/signservice"}},
        {"clientsysteme_in_disableTLS",
         "json-retrieve/clientsysteme",
         kNew,
         R"({"ANCL_CAUT_MANDATORY": "ENABLE"})",
         [](Konnektor& k) { EXPECT_FALSE(k.disableTLS()); },
         {missing("clientsysteme", "ANCL_TLS_MANDATORY")},
         {"POST /administration/json-store/clientsysteme"}},
        {"clientsysteme_in_makeTLSMandatory",
         "json-retrieve/clientsysteme",
         kNew,
         R"({"ANCL_CAUT_MANDATORY": "ENABLE"})",
         [](Konnektor& k) { EXPECT_FALSE(k.makeTLSMandatory()); },
         {missing("clientsysteme", "ANCL_TLS_MANDATORY")},
         {"POST /administration/json-store/clientsysteme"}},
        {"registrationservice_in_deregister",
         "json-retrieve/registrationservice",
         kOld,
         R"({"MGM_ZGDP_SMCB": "80276883110000118001"})",
         [](Konnektor& k) { EXPECT_FALSE(k.deregister()); },
         {missing("registrationservice", "MGM_ZGDP_CONTRACTID"),
          red("[X] Der Konnektor konnte nicht deregistriert werden (F111)!")},
         {"POST /administration/perform/deregister"}},
        {"infoservice_in_crlAndTsl",
         "json-retrieve/infoservice",
         kNew,
         R"({"TSL_STATUS_STARTINGTIME": "heute"})",
         [](Konnektor& k) {
             // A minimal record with ONLINE disabled; because TSL_SEQUENZNUMMER is missing, no TSL
             // may be uploaded and filesLoaded stays false.
             qvx::Json record = {{"management", {{"MGM_LU_ONLINE", "DISABLE"}}}};
             EXPECT_FALSE(k.crlAndTsl(record).filesLoaded);
         },
         {missing("infoservice", "TSL_SEQUENZNUMMER")},
         {"POST /administration/upload/tsl"}},
        {"cardterminals_in_addKTs",
         "json-data/cardterminals",
         kNew,
         R"({"ROWS": []})",
         [](Konnektor& k) {
             // A fresh oldRecord() is the old input and record is the copy addKTs rewrites; the
             // missing "rows" line is expected three times in a row before ONLINE comes back on.
             qvx::Json record = oldRecord();
             EXPECT_FALSE(k.addKTs(oldRecord(), record).complete);
             EXPECT_EQ(record["infomodell"], oldRecord()["infomodell"]);  // no new IDs to carry it over to
         },
         {missing("cardterminals", "rows"), missing("cardterminals", "rows"), missing("cardterminals", "rows"), kOnlineOn},
         {"POST /administration/perform/add-ct", "POST /administration/json-store/infomodell"}},
        {"pair_ct_in_addKTs",
         "perform/pair-ct",
         kNew,
         R"({"OK": true})",
         [](Konnektor& k) {
             // A pair-ct answer of the wrong shape gives an F243 refusal for each terminal that
             // needs pairing, and no pair-ct-finishing is sent.
             qvx::Json record = oldRecord();
             EXPECT_FALSE(k.addKTs(oldRecord(), record).complete);
         },
         {red("[X] Kartenterminal mit der ID CT_ID_0002 erlaubt keinen Pairingversuch (F243)!"),
          red("[X] Kartenterminal mit der ID CT_ID_0004 erlaubt keinen Pairingversuch (F243)!"), kOnlineOn},
         {"POST /administration/perform/pair-ct-finishing"},
         "\n\n"},
        {"cards_in_getSMCBs",
         "json-data/cards",
         kNew,
         R"({"total": 5})",
         [](Konnektor& k) { EXPECT_TRUE(k.getSMCBs(qvx::Json::object()).empty()); },
         {missing("cards", "rows")},
         {}},
        {"infomodell_in_getSMCBs",
         "json-data/infomodell",
         kNew,
         R"({"KT2M": []})",
         [](Konnektor& k) { EXPECT_EQ(k.getSMCBs(qvx::Json::object()).size(), kSmcbsOfTheNewKonnektor); },
         {missing("infomodell", "SMBEN"), kNoIdForMueller},
         {}},
        {"infomodell_in_addNewSMCBsToInfomodell",
         "json-data/infomodell",
         kNew,
         R"({"KT2M": []})",
         [](Konnektor& k) { EXPECT_FALSE(k.addNewSMCBsToInfomodell(oldRecord())); },
         // the cards without an ID are the ones this step enters: no failure of theirs is named
         {missing("infomodell", "SMBEN"), missing("infomodell", "SMBEN")},
         {"POST /administration/json-store/infomodell"}},
        {"get_input_cls_in_getSMCBwithTelematikId",
         "perform/get-input-cls",
         kNew,
         R"({"OK": true})",
         [](Konnektor& k) { EXPECT_EQ(k.getSMCBwithTelematikId(qvx::Json::object()).cards.size(), kSmcbsOfTheNewKonnektor); },
         {red("[X] Die TelematikID der SMC-B '3e7f1a90-5c2d-4b86-9f14-a2d6e8c0b571' konnte nicht ausgelesen werden (F231)!")},
         {"POST /administration/perform/get-input-wps"}},
        {"status_pin_in_prepareSMCBforRegistration",
         "perform/status-pin",
         kNew,
         R"({"success": true})",
         [](Konnektor& k) { EXPECT_FALSE(k.prepareSMCBforRegistration(qvx::Json::object())); },
         {red("[X] Der Pin-Status zur gewählten SMC-B konnte nicht abgefragt werden (F261)!")},
         {"POST /administration/perform/change-pin"},
         "2\n"},
        {"umgebung_in_checkVorbedingungenForNewKonnektor",
         "json-retrieve/umgebung",
         kNew,
         R"({"USER": "admin"})",
         [](Konnektor& k) {
             // The Gate step still returns Done and stores a snapshot although two fields of
             // umgebung are missing.
             AIS_Dispatcher ais;
             SetupState state;
             StepContext context{k, ais, state};
             EXPECT_EQ(stepOfKind(StepKind::Gate).run(context), StepOutcome::Done);
             EXPECT_TRUE(state.snapshot.has_value());
         },
         {missing("umgebung", "ROLE"), missing("umgebung", "IS_PRODUCTIVE"), green("[√] Vorbedingungen geprüft!")},
         {}},
        {"umgebung_in_preAndPostCheck",
         "json-retrieve/umgebung",
         kOld,
         R"({"ROLE": "SuperAdmin"})",
         [](Konnektor& k) {
             // The result is discarded; what matters is that a missing IS_PRODUCTIVE leaves
             // DEV_ENV() false.
             AIS_Dispatcher ais;
             (void)preAndPostCheck(k, ais);
             EXPECT_FALSE(k.DEV_ENV());
         },
         {missing("umgebung", "IS_PRODUCTIVE"), "Routing für Bestandsnetze & TI-Dienste testen ..."},
         {}},
    };
}

// One reader paired with one answer body; shape is the suffix of the test name.
struct ShapeCase {
    Reader reader;
    std::string shape;
    std::string body;
};

// Names a case in test output.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.reader.name << " answering " << c.body; }

// Five bodies per reader: false, null, an empty list, an empty map and the reader's own lacking
// map; with the fourteen readers above that makes seventy cases.
std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> out;
    for (const auto& reader : readers()) {
        for (const auto& [shape, body] : std::vector<std::pair<std::string, std::string>>{
                 {"false", "false"}, {"null", "null"}, {"list", "[]"}, {"emptyMap", "{}"}, {"lackingField", reader.lacking}})
            out.push_back({reader, shape, body});
    }
    return out;
}

class AnswerShapes : public SimFixture, public ::testing::WithParamInterface<ShapeCase> {
protected:
    // A pause scale of zero makes the operations' waits take no time, and unsetting the proxy
    // variables keeps requests to the loopback simulator direct.
    void SetUp() override {
        setenv("QUORVEX_PAUSE_SCALE", "0", 1);
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) unsetenv(v);
    }
};

TEST_P(AnswerShapes, TakeTheOperationsOwnFailurePath) {
    const ShapeCase& c = GetParam();
    // Status 200 with a JSON content type, so the only thing wrong is the body's shape; the fault
    // is handed to the simulator as text.
    const Json fault = {{"status", 200}, {"body", c.body}, {"content_type", "application/json"}};
    startSim({.scenario = c.reader.scenario, .faults = {{c.reader.faultKey, fault.dump()}}});
    // Nothing reaches beyond loopback, whatever the operation would try next.
    const std::string nowhere = sim->addr() + ":9";
    ScopedEnv hosts({{"QUORVEX_HOST_TSL", nowhere},
                     {"QUORVEX_HOST_TSL_REF", nowhere},
                     {"QUORVEX_HOST_TSL_TESTREF", nowhere},
                     {"QUORVEX_HOST_CRL", nowhere},
                     {"QUORVEX_HOST_CRL_TESTREF", nowhere},
                     {"QUORVEX_HOST_BNETZA", nowhere},
                     {"QUORVEX_HOST_ROUTING", nowhere},
                     {"QUORVEX_HOST_ROUTING_REF", nowhere},
                     {"QUORVEX_SOAP_PORT", "9"}});
    // The precondition check compares the new Konnektor with a snapshot.
    dir.write("old_konnektor_info.json", oldRecord().dump());
    auto k = connected();
    // Queued input is only needed by readers whose operation asks at the console.
    if (!c.reader.typed.empty()) typeAhead(c.reader.typed);
    std::string shown;
    // EXPECT_NO_THROW shows that no exception escapes the operation, whatever shape the answer
    // has.
    EXPECT_NO_THROW(shown = console([&] { c.reader.run(*k); }));

    // at moves past each line that is found, so the lines must appear in the listed order; the
    // added "\n" makes each one end a line.
    std::size_t at = 0;
    for (const auto& line : c.reader.shown) {
        const auto found = shown.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing (in this order): " << line << "\n--- shown ---\n" << shown;
        at = found + line.size();
    }
    // Each journal entry reads "METHOD /path", the same form as notSent, so a plain string
    // comparison is enough.
    for (const auto& request : sim->journalPaths())
        for (const auto& forbidden : c.reader.notSent) EXPECT_NE(request, forbidden) << shown;
}

// Names the tests as reader and shape, for example cards_in_getSMCBs_emptyMap.
INSTANTIATE_TEST_SUITE_P(EveryReader, AnswerShapes, ::testing::ValuesIn(shapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             return info.param.reader.name + "_" + info.param.shape;
                         });

}  // namespace
}  // namespace qvx::test
