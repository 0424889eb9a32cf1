#include "trace_support.h"

#include <fstream>
#include <sstream>

#include "setup_driver.h"

namespace qvx::test {

using Json = nlohmann::ordered_json;

std::vector<Json> traceLines(const std::filesystem::path& trace) {
    std::vector<Json> out;
    std::istringstream in(readFile(trace));
    for (std::string text; std::getline(in, text);) {
        Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded()) ADD_FAILURE() << "not a whole JSON line: " << text.substr(0, 300);
        else out.push_back(std::move(line));
    }
    return out;
}

void writeTraceLines(const std::filesystem::path& trace, const std::vector<Json>& lines) {
    std::string text;
    for (const auto& line : lines) text += line.dump() + "\n";
    writeFile(trace, text);
}

CommandResult replayTrace(const std::filesystem::path& trace, const std::string& addr, const std::filesystem::path& dir) {
    return runCommand(std::string(QVX_SOURCE_DIR "/scripts/replay ") + trace.string() + " --addr " + addr + " --workdir " +
                          dir.string() + " --quorvex " QVX_BINARY " --sim " QVX_SIM_BINARY,
                      true);
}

std::map<std::string, std::vector<std::string>> requestsByServer(const std::vector<Json>& journal) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& e : journal) {
        std::string request = e["method"].get<std::string>() + " " + e["path"].get<std::string>();
        if (!e["query"].get<std::string>().empty()) request += "?" + e["query"].get<std::string>();
        // The routing test's targets answer at the administration's address, beside its requests.
        const std::string path = e["path"];
        const bool routing = e["server"] == "admin" && !path.starts_with("/administration/") && path != "/j_security_check";
        out[routing ? "routing" : e["server"].get<std::string>()].push_back(request);
    }
    return out;
}

void TracedSwap::recordPhaseOne() {
    startSim();
    addr = sim->addr();
    auto q = start({{"QUORVEX_TRACE", trace.string()}});
    q->expect("Auswahl: ");
    q->sendLine("1");
    logIn(*q, addr, password);
    finishPhaseOne(*q);
    shown += q->plain();
    for (auto& e : sim->journal()) journal.push_back(std::move(e));
    sim->stop();
}

void TracedSwap::recordSwap(const SwapFaults& swap, Environment env, const std::string& oldKonnektor, Json oldPatch) {
    env.emplace_back("QUORVEX_TRACE", trace.string());
    startSim({.scenario = std::string(QVX_SOURCE_DIR "/sim/scenarios/") + oldKonnektor, .scenarioPatch = std::move(oldPatch)});
    addr = sim->addr();
    {
        auto q = start(env);
        q->expect("Auswahl: ");
        q->sendLine("1");
        logIn(*q, addr, password);
        finishPhaseOne(*q);
        shown += q->plain();
    }
    for (auto& e : sim->journal()) journal.push_back(std::move(e));
    sim->stop();

    Json patch = swap.newKonnektorPatch.is_null() ? Json::object() : swap.newKonnektorPatch;
    if (password != kPassword) patch["credentials"] = {{"password", password}};
    startSim({.scenario = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json",
              .addr = addr,
              .downloadPort = 4443,
              .httpPort = 8080,
              .soapPort = 8443,
              .faults = swap.faults,
              .scenarioPatch = std::move(patch)});
    auto q = start(env);
    q->expect("Auswahl: ");
    std::string seen;
    const SetupStop stop = driveSetup(*q, addr, seen, {.password = password});
    ASSERT_EQ(stop, SetupStop::RestartQuestion) << seen;
    q->sendLine("n");
    q->expect("Auswahl: ");
    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    shown += q->plain();
    for (auto& e : sim->journal()) journal.push_back(std::move(e));
    sim->stop();
}

}  // namespace qvx::test
