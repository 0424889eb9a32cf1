// A swap traced against the simulator and rerun from its trace alone: the same console text, the same
// snapshots (up to the values the trace hides) and the same requests; a replay against a program that
// asks differently is reported at the first request that differs.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "trace/json_redaction.h"
#include "trace_support.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// The faults that came home from the field, each where it hurts in phase 2, one at a time and all in one swap.
// A fault kind the simulator learns later is one more row; with QVX_WRITE_TRACES=DIR each row's trace is
// written to DIR/<row>.jsonl, which is how tests/traces/ got its traces.
const std::pair<std::string, std::string> kRefusedStore = {"json-store/dnsservice",
                                                           R"~({"status": 500, "body": "Speichern abgelehnt", "times": 1})~"};
const std::pair<std::string, std::string> kDroppedConnection = {"perform/set-systemtime", R"~({"close": true, "times": 2})~"};
const std::pair<std::string, std::string> kHalfAnswer = {"soap/certificateservice",
                                                         R"~({"drop": true, "body": "<soap:Envelope", "times": 1})~"};
const Json kTerminalStaysInactive = {{"terminal_settings", {{"CT_ID_0001", {{"stays_inactive", true}}}}}};
// The web administration ends the session while the technician confirms the first pairing.
const std::pair<std::string, std::string> kEndedSession = {"perform/pair-ct", R"~({"end_session": true, "times": 1})~"};
// The registration is carried out, its answer breaks off after the headers.
const std::pair<std::string, std::string> kBrokenOffAnswer = {"perform/register", R"~({"break_after": 0, "times": 1})~"};

const SwapFaults kSwaps[] = {
    {"WithoutFaults", {}, {}},
    {"RefusedStore", {kRefusedStore}, {}},
    {"DroppedConnection", {kDroppedConnection}, {}},
    {"HalfAnswer", {kHalfAnswer}, {}},
    {"TerminalStaysInactive", {}, kTerminalStaysInactive},
    {"EndedSession", {kEndedSession}, {}},
    {"BrokenOffAnswer", {kBrokenOffAnswer}, {}},
    {"FieldFaults", {kRefusedStore, kDroppedConnection, kHalfAnswer, kEndedSession, kBrokenOffAnswer}, kTerminalStaysInactive},
};

class TraceRoundTrip : public TracedSwap, public ::testing::WithParamInterface<SwapFaults> {};

TEST_P(TraceRoundTrip, TheReplayShowsTheSameTextWritesTheSameSnapshotsAndAsksTheSame) {
    recordSwap(GetParam());
    if (const char* dir = std::getenv("QVX_WRITE_TRACES"))
        writeFile(std::filesystem::path(dir) / (std::string(GetParam().name) + ".jsonl"), readFile(trace));
    const auto replayed = replayTrace(trace, addr, files / "replay");
    EXPECT_EQ(replayed.exitCode, 0) << replayed.output;
    EXPECT_NE(replayed.output.find("replay: the console text as traced"), std::string::npos) << replayed.output;

    // Both snapshots, byte for byte, but for the values the trace hides (a patient's card).
    for (const char* file : {"old_konnektor_info.json", "new_konnektor_info.json"}) {
        ASSERT_TRUE(work.exists(file)) << file;
        const std::string original = work.read(file);
        const auto hidden = redactedJson(original);
        ASSERT_TRUE(hidden) << file;
        EXPECT_EQ(readFile(files / "replay" / "work" / file), *hidden) << file;
    }

    // The same requests to each server, in the same order, none of them differing from the trace.
    std::vector<Json> replayJournal;
    std::istringstream in(readFile(files / "replay" / "sim-journal.jsonl"));
    for (std::string text; std::getline(in, text);) replayJournal.push_back(Json::parse(text));
    EXPECT_EQ(requestsByServer(replayJournal), requestsByServer(journal));
    for (const auto& e : replayJournal) EXPECT_FALSE(e.contains("note") && e["note"].contains("differences")) << e.dump();

    // Both starts of the program were replayed, every question answered from the trace.
    const auto lines = traceLines(files / "replay" / "replay-trace.jsonl");
    const auto questions = [](const std::vector<Json>& ls) {
        return std::count_if(ls.begin(), ls.end(), [](const Json& l) { return l["kind"] == "console"; });
    };
    EXPECT_EQ(questions(lines), questions(traceLines(trace)));
}

INSTANTIATE_TEST_SUITE_P(Swaps, TraceRoundTrip, ::testing::ValuesIn(kSwaps), [](const auto& info) { return info.param.name; });

// A change to a trace, as if its program had asked otherwise than the one that replays it; gives the first
// finding the replay must name.
struct ChangedCase {
    const char* name;
    std::function<std::string(std::vector<Json>&)> change;
};

void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

// The line (its number in the file, from 1) that first fits.
std::pair<Json*, std::size_t> lineWith(std::vector<Json>& lines, const std::function<bool(const Json&)>& fits) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (fits(lines[i])) return {&lines[i], i + 1};
    throw std::runtime_error("no such line in the trace");
}

const ChangedCase kChanged[] = {
    // The traced program read the VPN settings under another name: the program of today asks differently there.
    {"AnotherRequest",
     [](std::vector<Json>& lines) {
         auto [line, number] =
             lineWith(lines, [](const Json& l) { return l.value("url", "").ends_with("/json-retrieve/vpnservice"); });
         (*line)["url"] = (*line)["url"].get<std::string>() + "-alt";
         return "(GET /administration/json-retrieve/vpnservice) differs from trace line " + std::to_string(number) +
                ": path /administration/json-retrieve/vpnservice instead of /administration/json-retrieve/vpnservice-alt";
     }},
    // The traced technician confirmed the deregistration that the replayed one declines: the requests after it
    // never come, the first of them named first.
    {"AnotherAnswer",
     [](std::vector<Json>& lines) {
         auto [question, at] = lineWith(lines, [](const Json& l) { return l.value("prompt", "") == "=> "; });
         (*question)["answer"] = "n";
         for (std::size_t i = at; i < lines.size(); ++i)
             if (lines[i]["kind"] == "http")
                 return "trace line " + std::to_string(i + 1) + " was never asked for: " + lines[i]["method"].get<std::string>() +
                        " " +
                        lines[i]["url"].get<std::string>().substr(lines[i]["url"].get<std::string>().find("/administration/")) +
                        " (admin)";
         throw std::runtime_error("no request after the deregistration question");
     }},
};

class TraceReplayOfAChangedProgram : public TracedSwap, public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(TraceReplayOfAChangedProgram, NamesTheFirstRequestThatDiffers) {
    recordPhaseOne();
    auto lines = traceLines(trace);
    const std::string expected = GetParam().change(lines);
    writeTraceLines(trace, lines);
    const auto replayed = replayTrace(trace, addr, files / "replay");
    EXPECT_EQ(replayed.exitCode, 1) << replayed.output;
    const auto findings = replayed.output.find("replay: the requests differ from the trace:\n  ");
    ASSERT_NE(findings, std::string::npos) << replayed.output;
    const auto first = replayed.output.substr(findings, replayed.output.find('\n', findings + 48) - findings);
    EXPECT_NE(first.find(expected), std::string::npos) << replayed.output;
}

INSTANTIATE_TEST_SUITE_P(Changes, TraceReplayOfAChangedProgram, ::testing::ValuesIn(kChanged),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qvx::test
