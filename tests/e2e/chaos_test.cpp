// Phase 2 under a seeded random schedule of faults a practice really meets: refused and garbled
// answers, connections closed without a word, answers that break off, sessions that end, slow
// answers, stores the Konnektor takes but does not apply, download servers out of reach, refused
// uploads, a terminal that stays inactive, several in each run. Whatever the schedule,
// phase 2 reaches its summary and a complete protocol without an unexpected failure, no step with
// a red line counts as done, and every setting the Konnektor did not take is named by the
// verification. Each kind of fault alone first, then the seeds; a failing seed is named for replay
// (QVX_CHAOS_SEEDS=first:count picks others).
#include <cstdlib>
#include <random>
#include <sstream>

#include "quorvex_fixture.h"
#include "setup_driver.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// What phase 2 asks of the web administration, by fault key (login and token left out: without a
// session there is no phase 2 to test).
const std::vector<std::string> kAdminKeys = {
    "json-retrieve/umgebung",
    "json-retrieve/infoservice",
    "json-retrieve/signservice",
    "json-retrieve/clientsysteme",
    "json-retrieve/registrationservice",
    "json-retrieve/dnsservice",
    "json-retrieve/management",
    "json-data/cards",
    "json-data/cardterminals",
    "json-data/infomodell",
    "json-arraydata/clientsystem-certificates",
    "json-store/signservice",
    "json-store/clientsysteme",
    "json-store/management",
    "json-store/dnsservice",
    "json-store/infomodell",
    "json-store/lanwanservice",
    "json-store/vpnservice",
    "perform/set-systemtime",
    "perform/discover-cts",
    "perform/add-ct",
    "perform/correlate-ct",
    "perform/pair-ct",
    "perform/pair-ct-finishing",
    "perform/get-input-cls",
    "perform/get-input-wps",
    "perform/status-pin",
    "perform/change-pin",
    "perform/register",
    "soap/certificateservice",
    "routing/.well-known/openid-configuration",
};
const std::vector<std::string> kUploadKeys = {"upload/tsl", "upload/crl", "upload/bnetzavl"};
const std::vector<std::string> kDownloadKeys = {"download/ECC/ECC-RSA_TSL.xml", "download/crl/vpnk-ca1.crl",
                                                "download/TL-DE.xml"};
// Settings the new Konnektor holds otherwise than the set-up writes them: left unapplied, each must
// show as a deviation.
const std::vector<std::pair<std::string, std::string>> kUnappliable = {
    {"dnsservice", "DNS_LAN_SERVERS"},
    {"dnsservice", "DNS_LAN_DOMAIN"},
    {"protocolservice", "PROT_LOG_DAYS"},
    {"fmvsdm", "FM_VSDM_LOG_LEVEL"},
    {"clientsysteme", "ANCL_TLS_MANDATORY"},
    {"clientsysteme", "ANCL_CAUT_MODE"},
    {"signservice", "SAK_COMFORT_SIGNATURE_TIMER"},
    {"lanwanservice", "MGM_KONN_HOSTNAME"},
};
// The download hosts, one of which may point where nothing listens.
const std::vector<std::string> kDownloadHosts = {"QUORVEX_HOST_TSL", "QUORVEX_HOST_CRL", "QUORVEX_HOST_BNETZA"};

struct Schedule {
    std::vector<std::pair<std::string, Json>> faults;
    std::vector<std::pair<std::string, std::string>> unapplied;
    std::vector<std::string> unreachableHosts;
    bool terminalStaysInactive = false;  // a terminal that pairs but never turns active

    std::string describe() const {
        std::ostringstream out;
        for (const auto& [key, fault] : faults) out << "  fault " << key << " " << fault.dump() << "\n";
        for (const auto& [section, field] : unapplied) out << "  unapplied " << section << "." << field << "\n";
        for (const auto& host : unreachableHosts) out << "  unreachable " << host << "\n";
        if (terminalStaysInactive) out << "  terminal CT_ID_0001 stays inactive\n";
        return out.str();
    }
};

Schedule scheduleFor(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto count = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Schedule s;
    for (int i = count(2, 5); i > 0; --i) {
        const std::string& key = kAdminKeys[pick(kAdminKeys.size())];
        Json fault;
        switch (pick(6)) {
            case 0: fault = {{"status", 500}, {"body", "<html><body>Interner Fehler</body></html>"}}; break;
            case 1: fault = {{"status", 200}, {"body", "{kein JSON"}, {"content_type", "application/json"}}; break;
            // a client tries a request once more when its kept connection closes under it
            case 2: fault = {{"close", true}, {"times", 2}}; break;
            // carried out, and the answer breaks off after its headers and a few bytes
            case 3: fault = {{"break_after", count(0, 16)}}; break;
            // the sessions end at this request: refused, or answered with the login form
            case 4: fault = {{"end_session", pick(2) == 0 ? Json(true) : Json("login_page")}}; break;
            default: fault = {{"keep_answer", true}, {"delay_ms", count(50, 400)}}; break;
        }
        fault["skip"] = count(0, 2);
        if (!fault.contains("times")) fault["times"] = count(1, 2);
        s.faults.emplace_back(key, fault);
    }
    if (pick(2) == 0) s.faults.emplace_back(kUploadKeys[pick(kUploadKeys.size())], Json{{"status", 500}, {"body", "nein"}});
    if (pick(3) == 0) s.faults.emplace_back(kDownloadKeys[pick(kDownloadKeys.size())], Json{{"drop", true}});
    if (pick(3) == 0) s.unreachableHosts.push_back(kDownloadHosts[pick(kDownloadHosts.size())]);
    for (int i = count(0, 2); i > 0; --i) s.unapplied.push_back(kUnappliable[pick(kUnappliable.size())]);
    s.terminalStaysInactive = pick(4) == 0;
    return s;
}

// The session log cut at the marks of phase 2: each step's part, by its id.
std::map<std::string, std::string> stepParts(const std::string& log, const std::string& marks) {
    std::map<std::string, std::size_t> starts;
    std::map<std::string, std::string> parts;
    std::istringstream lines(marks);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        const std::string mark = line.substr(0, tab);
        const std::size_t at = std::stoul(line.substr(tab + 1));
        if (mark.ends_with(" Ende")) {
            const std::string id = mark.substr(0, mark.size() - 5);
            parts[id] = log.substr(starts.at(id), at - starts.at(id));
        } else {
            starts[mark] = at;
        }
    }
    return parts;
}

// The outcome the summary gives each step, by its id.
std::map<std::string, std::string> summaryOutcomes(const std::string& shown) {
    std::map<std::string, std::string> outcomes;
    const auto at = shown.find(" --- Ergebnis der Einrichtung --- ");
    std::istringstream lines(at == std::string::npos ? "" : shown.substr(at));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  2") || line.size() < 5 || line[4] != ')') continue;
        outcomes[line.substr(2, 2)] = line.substr(line.rfind(": ") + 2);
    }
    return outcomes;
}

// A schedule of faults, by seed or by name.
struct ChaosCase {
    std::string name;
    Schedule schedule;
    std::string replay;  // how to run it again
};

// Each kind of fault on its own, at one request where it hurts.
std::vector<ChaosCase> eachKindAlone() {
    const Json refused = {{"status", 500}, {"body", "<html><body>Interner Fehler</body></html>"}};
    const Json garbled = {{"status", 200}, {"body", "{kein JSON"}, {"content_type", "application/json"}};
    return {
        {"refused", {{{"json-store/dnsservice", refused}, {"perform/pair-ct-finishing", refused}}, {}, {}}, ""},
        {"garbled", {{{"perform/get-input-wps", garbled}, {"json-data/cardterminals", garbled}}, {}, {}}, ""},
        {"dropped",
         {{{"json-data/cards", {{"close", true}, {"times", 2}}}, {"perform/register", {{"close", true}, {"times", 2}}}}, {}, {}},
         ""},
        {"slow", {{{"perform/register", {{"keep_answer", true}, {"delay_ms", 400}}}}, {}, {}}, ""},
        {"unapplied", {{}, {{"dnsservice", "DNS_LAN_SERVERS"}, {"clientsysteme", "ANCL_TLS_MANDATORY"}}, {}}, ""},
        {"unreachable", {{{"download/ECC/ECC-RSA_TSL.xml", {{"drop", true}}}}, {}, {"QUORVEX_HOST_BNETZA"}}, ""},
        {"refused_upload", {{{"upload/crl", {{"status", 500}, {"body", "nein"}}}}, {}, {}}, ""},
        {"broken_off",
         {{{"perform/discover-cts", {{"break_after", 0}, {"times", 1}}},
           {"perform/register", {{"break_after", 5}, {"times", 1}}}},
          {},
          {}},
         ""},
        {"ended_session",
         {{{"perform/pair-ct", {{"end_session", true}, {"times", 1}}},
           {"json-data/cards", {{"end_session", "login_page"}, {"skip", 1}, {"times", 1}}}},
          {},
          {}},
         ""},
        {"stays_inactive", {{}, {}, {}, true}, ""},
    };
}

class Chaos : public QuorvexRun, public ::testing::WithParamInterface<ChaosCase> {};

TEST_P(Chaos, PhaseTwoReachesItsEndAndTellsTheTruth) {
    const Schedule& schedule = GetParam().schedule;
    SCOPED_TRACE(GetParam().name + GetParam().replay + "\n" + schedule.describe());
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    work.write("Quorvex-Protokoll.html", "<html>\n<!--POSTCHECK_GOES_HERE-->\n<!--POSTLOG_GOES_HERE-->\n</html>\n");
    Json unapplied = Json::object();
    for (const auto& [section, field] : schedule.unapplied) unapplied[section].push_back(field);
    Json patch = Json::object();
    if (!schedule.unapplied.empty()) patch["unapplied_fields"] = unapplied;
    if (schedule.terminalStaysInactive) patch["terminal_settings"] = {{"CT_ID_0001", {{"stays_inactive", true}}}};
    startNewKonnektor(patch);
    for (const auto& [key, fault] : schedule.faults) sim->setFault(key, fault);

    program = QVX_KILLABLE_BINARY;  // the test build notes where each step begins in the log
    const std::string marksFile = (work / "marks.txt").string();
    Environment env = {{"QUORVEX_TEST_SETUP_MARKS", marksFile}};
    for (const auto& host : schedule.unreachableHosts) env.emplace_back(host, sim->addr() + ":1");
    auto q = start(env);
    q->expect("Auswahl: ");
    std::string shown;
    const SetupStop stop = driveSetup(*q, sim->addr(), shown);
    ASSERT_EQ(stop, SetupStop::RestartQuestion) << shown;
    const std::string log = work.read("Quorvex_Log.txt");
    const std::string protocol = work.read("Quorvex-Protokoll.html");
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);

    // No unexpected failure once the preconditions held; the summary and the complete protocol.
    EXPECT_EQ(shown.find("(F999)"), std::string::npos) << shown;
    const auto outcomes = summaryOutcomes(shown);
    EXPECT_EQ(outcomes.size(), 10u) << shown;
    std::size_t at = 0;
    for (const char* card : {"<div id=\"funktionstest_post\"", "<div id=\"abgleich\"", "<div id=\"ergebnis\""}) {
        const auto found = protocol.find(card, at);
        EXPECT_NE(found, std::string::npos) << card;
        if (found != std::string::npos) at = found;
    }

    // A step that showed a red line is not done.
    for (const auto& [id, part] : stepParts(log, work.read("marks.txt"))) {
        if (id == "2a" || part.find("\x1b[31m") == std::string::npos) continue;
        EXPECT_NE(outcomes.at(id), "erledigt") << id << " showed a red line:\n" << part;
    }

    // Every setting the Konnektor did not apply is a deviation (or its section one that could not be read).
    const auto verification = shown.find(" --- Abgleich mit der Sicherung --- ");
    ASSERT_NE(verification, std::string::npos);
    const std::string verdict = shown.substr(verification, shown.find(" --- Ergebnis der Einrichtung --- ") - verification);
    for (const auto& [section, field] : schedule.unapplied) {
        const bool named = verdict.find(" > " + section + "." + field) != std::string::npos ||
                           verdict.find(" > " + section + ": ") != std::string::npos;
        EXPECT_TRUE(named) << section << "." << field << "\n" << verdict;
    }
}

// A few dozen seeds in every test run; QVX_CHAOS_SEEDS=first:count (scripts/chaos) for more.
std::vector<ChaosCase> seeds() {
    unsigned first = 1, count = 24;
    if (const char* chosen = std::getenv("QVX_CHAOS_SEEDS")) {
        const std::string text = chosen;
        const auto colon = text.find(':');
        first = static_cast<unsigned>(std::stoul(text.substr(0, colon)));
        if (colon != std::string::npos) count = static_cast<unsigned>(std::stoul(text.substr(colon + 1)));
    }
    std::vector<ChaosCase> out;
    for (unsigned seed = first; seed < first + count; ++seed)
        out.push_back(
            {"seed" + std::to_string(seed), scheduleFor(seed), " (replay: QVX_CHAOS_SEEDS=" + std::to_string(seed) + ":1)"});
    return out;
}

std::string caseName(const ::testing::TestParamInfo<ChaosCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EachKind, Chaos, ::testing::ValuesIn(eachKindAlone()), caseName);
INSTANTIATE_TEST_SUITE_P(Seeds, Chaos, ::testing::ValuesIn(seeds()), caseName);

}  // namespace
}  // namespace qvx::test
