// Phase 2 from a snapshot that lacks sections (the capture could not read them, or the file was
// cut down): each step that uses a section names it once as missing (F204), sends nothing of it
// and goes on with the rest.
#include <functional>

#include "app/setup_steps.h"
#include "app/workflow.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "sim_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// The red line each step has to print exactly once for an absent section.
std::string f204(const std::string& section) {
    return red("[X] Endpunkt '" + section + "' fehlt in der Sicherung und wird nicht übertragen (F204)!");
}

// Counts non-overlapping matches; each search resumes after the previous match.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Ways a section can be absent from the record.
enum class Absent { Missing, Null, False, EmptyMap, WithoutField };

// Used in the test names and in PrintTo; "?" covers values outside the enum.
const char* absentName(Absent a) {
    switch (a) {
        case Absent::Missing: return "missing";
        case Absent::Null: return "null";
        case Absent::False: return "false";
        case Absent::EmptyMap: return "emptyMap";
        case Absent::WithoutField: return "withoutField";
    }
    return "?";
}

// These four ways apply to every use; WithoutField is added only where a use supplies such a
// section.
constexpr Absent kUnread[] = {Absent::Missing, Absent::Null, Absent::False, Absent::EmptyMap};

// One step's use of one section.
struct SectionUse {
    // Starts the test name, so it may hold only characters gtest accepts in names.
    std::string name;
    std::string section;
    // Runs the step on the record in place, after makeAbsent has changed it.
    std::function<void(Konnektor&, qvx::Json&)> run;
    std::vector<std::string> after;     // lines after the F204 line, in this order
    std::vector<std::string> notSent;   // "METHOD /path" of requests that must not be made
    Json withoutField = nullptr;        // the section without the field the step needs, if it needs one
    std::string neverInABody{};         // what no request may carry
    std::string typed{};                // console input
    std::vector<std::string> absent{};  // texts that must not be shown
};

// Runs the set-up's step `id` as phase 2 does, on `record` as both the snapshot and the working
// copy; afterwards `record` holds the working copy as the step left it.
StepOutcome runStep(Konnektor& k, std::string_view id, qvx::Json& record, std::optional<Iccsn> card = std::nullopt) {
    // Each call gets a fresh dispatcher and state, with both snapshot and working copy set to the
    // record.
    AIS_Dispatcher ais;
    SetupState state;
    state.snapshot = record;
    state.working = record;
    state.chosenCard = std::move(card);
    StepContext context{k, ais, state};
    // The result of findSetupStep is dereferenced directly, so id has to name an existing step.
    const StepOutcome outcome = findSetupStep(id)->run(context);
    record = state.working;
    return outcome;
}

const std::string kOnlineOn = green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!");

// The chosen card: Dr. Weiß's, inserted at the new Konnektor.
qvx::Json weissCard() {
    return {{"ICCSN", "80276883110000118002"},
            {"CARDHOLDERNAME", "Praxis Dr. med. Anna Weiß"},
            {"CARDHANDLE", "f8e25b13-9a4c-47d0-b6e1-3c5d9a0f2e76"},
            {"CERTEXPIRATIONDATE", "2027-03-31"},
            {"CT", "CT_ID_0001"},
            {"ID", nullptr},
            {"MANDANT", nullptr}};
}

std::vector<SectionUse> uses() {
    // The first argument is a copy of the record and the second the record itself, which the step
    // changes; its result is ignored.
    const auto terminals = [](Konnektor& k, qvx::Json& record) { (void)k.addKTs(qvx::Json(record), record); };
    const auto newSmcbs = [](Konnektor& k, qvx::Json& record) { EXPECT_FALSE(k.addNewSMCBsToInfomodell(record)); };
    const auto authentication = [](Konnektor& k, qvx::Json& record) { (void)runStep(k, "2g", record); };
    // The registration step runs with the chosen card's ICCSN already set.
    const auto registration = [](Konnektor& k, qvx::Json& record) { (void)runStep(k, "2h", record, iccsnOf(weissCard())); };
    const std::string lanwanStore = " > Konfiguriere Endpunkt 'lanwanservice'";
    // Fields in order: name, section, run, after, notSent, withoutField, neverInABody, typed,
    // absent. For example, management_in_crlAndTsl keeps only MGM_LU_SAK in its withoutField case
    // and must not show the ONLINE notice. The addKTs uses type two Enter presses. In
    // registrationservice_in_registerKonnektor, F223 has to come before the lanwanservice
    // configuration, yet no lanwanservice store may be sent.
    return {
        {"management_in_crlAndTsl",
         "management",
         [](Konnektor& k, qvx::Json& record) { EXPECT_TRUE(k.crlAndTsl(record).filesLoaded); },
         {green("[√] BNetzA-VL wurde hochgeladen!")},
         {"POST /administration/json-store/management"},
         {{"MGM_LU_SAK", "ENABLE"}},
         "",
         "",
         {"Leistungsumfang ONLINE"}},
        {"cardterminals_in_addKTs",
         "cardterminals",
         terminals,
         {kOnlineOn},
         {"POST /administration/perform/add-ct"},
         Json::parse(R"({"rows": [{"CTID": "CT_ID_0001", "IP_ADRESS": "192.168.178.31", "CORRELATION": "ACTIV"}]})"),
         "",
         "\n\n"},
        {"infomodell_in_addKTs",
         "infomodell",
         terminals,
         {kOnlineOn},
         {"POST /administration/json-store/infomodell"},
         nullptr,
         "",
         "\n\n"},
        {"management_in_addKTs",
         "management",
         terminals,
         {},
         {"POST /administration/json-store/management"},
         {{"MGM_LU_SAK", "ENABLE"}},
         "",
         "\n\n",
         {"Leistungsumfang ONLINE wurde wieder aktiviert"}},
        {"registrationservice_in_addNewSMCBsToInfomodell",
         "registrationservice",
         newSmcbs,
         {},
         {"GET /administration/json-data/cards", "POST /administration/json-store/infomodell"},
         {{"MGM_ZGDP_CONTRACTID", "ZGD-2019-004711"}}},
        {"infomodell_in_addNewSMCBsToInfomodell",
         "infomodell",
         newSmcbs,
         {},
         {"GET /administration/json-data/cards", "POST /administration/json-store/infomodell"},
         {{"KT2M", Json::array()}}},
        {"clientsysteme_in_configureAuthentication",
         "clientsysteme",
         authentication,
         {green("[√] TLS wurde auf verpflichtend gesetzt!"), " > Konfiguriere Endpunkt 'signservice'"},
         {},
         nullptr,
         R"("ANCL_CAUT_MODE": "CERTIFICATE")"},
        {"signservice_in_configureAuthentication",
         "signservice",
         authentication,
         {},
         {"POST /administration/json-store/signservice"}},
        {"registrationservice_in_registerKonnektor",
         "registrationservice",
         registration,
         {red("[X] Der Konnektor konnte nicht registriert werden (F223)!"), lanwanStore},
         {"POST /administration/perform/register", "GET /administration/json-data/cards"},
         {{"MGM_ZGDP_SMCB", "80276883110000118001"}}},
        {"lanwanservice_in_registerKonnektor",
         "lanwanservice",
         registration,
         {},
         {"POST /administration/json-store/lanwanservice"}},
    };
}

struct SectionCase {
    SectionUse use;
    Absent absent;
};

// Names a case in test output.
void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.use.name << " with the section " << absentName(c.absent); }

// Each use gets the four unread ways, plus WithoutField where it has a section for that; the
// written-back sections follow.
std::vector<SectionCase> sectionCases() {
    std::vector<SectionCase> out;
    for (const auto& use : uses()) {
        for (const auto a : kUnread) out.push_back({use, a});
        if (!use.withoutField.is_null()) out.push_back({use, Absent::WithoutField});
    }
    // The endpoint step writes eleven sections back; each in one of the ways it can be absent.
    const char* const writtenBack[] = {"cardservice",        "cardterminalservice",
                                       "certificateservice", "protocolservice",
                                       "vpnservice",         "dnsservice",
                                       "management",         "fmvsdm",
                                       "usermanagement",     "update",
                                       "infomodell"};
    std::size_t i = 0;
    for (const char* section : writtenBack) {
        SectionUse use{std::string(section) + "_in_setKonnektorConfigs",
                       section,
                       [](Konnektor& k, qvx::Json& record) { EXPECT_EQ(runStep(k, "2b", record), StepOutcome::WithErrors); },
                       {yellow("[!] Endpunkte konfiguriert (mit Fehlern, siehe oben)!")},
                       {"POST /administration/json-store/" + std::string(section)}};
        // i cycles through the four ways: cardservice is missing, cardterminalservice null,
        // certificateservice false, protocolservice an empty map, vpnservice missing again, and so
        // on up to infomodell, the eleventh (10 % 4 = 2), which is false.
        out.push_back({use, kUnread[i++ % std::size(kUnread)]});
    }
    return out;
}

void makeAbsent(qvx::Json& record, const SectionCase& c) {
    const std::string& section = c.use.section;
    switch (c.absent) {
        case Absent::Missing: record.erase(section); break;
        case Absent::Null: record[section] = nullptr; break;
        case Absent::False: record[section] = false; break;
        case Absent::EmptyMap: record[section] = qvx::Json::object(); break;
        // The section is copied in through its text.
        case Absent::WithoutField: record[section] = qvx::Json::parse(c.use.withoutField.dump()); break;
    }
}

// The new Konnektor with its download servers; the snapshot is the old Konnektor's.
class SnapshotSections : public SimFixture {
protected:
    void startNewKonnektor() {
        // Download and CRL hosts point at the simulator's HTTPS and HTTP ports. The routing hosts
        // and the SOAP port point at port 9 of its address, named nowhere. The CA bundle is the
        // simulator's file, so its certificate is accepted, and the pause scale is 0.
        startSim({.scenario = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json", .downloadPort = 4443, .httpPort = 8080});
        const std::string https = sim->addr() + ":" + std::to_string(sim->downloadPort());
        const std::string http = sim->addr() + ":" + std::to_string(sim->httpPort());
        const std::string nowhere = sim->addr() + ":9";
        env.emplace(std::vector<std::pair<std::string, std::string>>{{"QUORVEX_HOST_TSL", https},
                                                                     {"QUORVEX_HOST_TSL_REF", https},
                                                                     {"QUORVEX_HOST_TSL_TESTREF", https},
                                                                     {"QUORVEX_HOST_BNETZA", https},
                                                                     {"QUORVEX_HOST_CRL", http},
                                                                     {"QUORVEX_HOST_CRL_TESTREF", http},
                                                                     {"QUORVEX_HOST_ROUTING", nowhere},
                                                                     {"QUORVEX_HOST_ROUTING_REF", nowhere},
                                                                     {"QUORVEX_SOAP_PORT", "9"},
                                                                     {"CURL_CA_BUNDLE", sim->caFile().string()},
                                                                     {"QUORVEX_PAUSE_SCALE", "0"}});
        // Proxy variables are removed so that requests go straight to the simulator.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) unsetenv(v);
        // Connects last, after the environment is set, and empties the journal.
        konnektor = connected();
    }

    // Held in the fixture so the variables stay set for the whole test.
    std::optional<ScopedEnv> env;
    std::unique_ptr<Konnektor> konnektor;
};

class SectionsAbsent : public SnapshotSections, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(SectionsAbsent, AreNamedOnceAndNotSent) {
    const SectionCase& c = GetParam();
    startNewKonnektor();
    qvx::Json record = recordFromScenario("old-konnektor.json");
    makeAbsent(record, c);
    if (!c.use.typed.empty()) typeAhead(c.use.typed);
    std::string shown;
    EXPECT_NO_THROW(shown = console([&] { c.use.run(*konnektor, record); }));

    const std::string missing = f204(c.use.section) + "\n";
    EXPECT_EQ(occurrences(shown, missing), 1u) << shown;
    // at moves past each found line, so the after lines must appear in the listed order, all after
    // the F204 line.
    std::size_t at = shown.find(missing);
    for (const auto& line : c.use.after) {
        const auto found = shown.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing (in this order): " << line << "\n--- shown ---\n" << shown;
        at = found + line.size();
    }
    for (const auto& text : c.use.absent) EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
    // The journal holds only requests made since the connect.
    for (const auto& e : sim->journal()) {
        const std::string request = e["method"].get<std::string>() + " " + e["path"].get<std::string>();
        for (const auto& forbidden : c.use.notSent) EXPECT_NE(request, forbidden) << shown;
        if (!c.use.neverInABody.empty() && e.contains("body")) {
            EXPECT_EQ(e["body"].get<std::string>().find(c.use.neverInABody), std::string::npos) << request;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryUse, SectionsAbsent, ::testing::ValuesIn(sectionCases()),
                         [](const ::testing::TestParamInfo<SectionCase>& info) {
                             // Names each case by its use and the way the section is absent.
                             return info.param.use.name + "_" + absentName(info.param.absent);
                         });

// Without the old product version the versions cannot be compared: the technician is asked to
// confirm that they match, as for a version that cannot be read.
TEST_F(SnapshotSections, RecordWithoutInfoserviceLeavesTheVersionUndetermined) {
    startNewKonnektor();
    qvx::Json record = recordFromScenario("old-konnektor.json");
    record.erase("infoservice");
    // The gate step starts from an empty state and afterwards holds a snapshot, read from this
    // file.
    dir.write("old_konnektor_info.json", record.dump());
    // One Enter answers the F203 confirmation, and the step counts as done.
    typeAhead("\n");
    AIS_Dispatcher ais;
    SetupState state;
    StepContext context{*konnektor, ais, state};
    StepOutcome outcome = StepOutcome::NotDone;
    std::string shown;
    EXPECT_NO_THROW(shown = console([&] { outcome = stepOfKind(StepKind::Gate).run(context); }));
    EXPECT_NE(shown.find(red("\nAchtung: Die Versionsprüfung konnte nicht durchgeführt werden (F203)! Bitte fahren Sie nur "
                             "mit [ENTER] fort, wenn die Produktversion der beiden Konnektoren identisch ist ...")),
              std::string::npos)
        << shown;
    EXPECT_EQ(outcome, StepOutcome::Done);
    EXPECT_TRUE(state.snapshot.has_value());
}

}  // namespace
}  // namespace qvx::test
