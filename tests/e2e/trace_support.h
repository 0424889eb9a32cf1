#pragma once
// Traced runs and their replay, for the tests of the trace: a swap recorded against the simulator
// (QUORVEX_TRACE), and scripts/replay run on a trace.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "quorvex_fixture.h"

namespace qvx::test {

// What the new Konnektor does wrong in a traced swap: faults by key (as --fault KEY=JSON) and a merge
// patch of its scenario (settings of cards and terminals).
struct SwapFaults {
    const char* name;
    std::vector<std::pair<std::string, std::string>> faults;
    nlohmann::ordered_json newKonnektorPatch;
};
inline void PrintTo(const SwapFaults& s, std::ostream* os) { *os << s.name; }

// The lines of a trace file, each parsed (a line that is no JSON fails the test).
std::vector<nlohmann::ordered_json> traceLines(const std::filesystem::path& trace);
void writeTraceLines(const std::filesystem::path& trace, const std::vector<nlohmann::ordered_json>& lines);

// Runs scripts/replay on the trace with the built program and simulator, the simulator at `addr`, the
// replay's files in `dir`; the output holds standard output and error.
CommandResult replayTrace(const std::filesystem::path& trace, const std::string& addr, const std::filesystem::path& dir);

// "METHOD /path?query" of each request the simulator journaled, by server ("admin", "routing",
// "download", ...).
std::map<std::string, std::vector<std::string>> requestsByServer(const std::vector<nlohmann::ordered_json>& journal);

class TracedSwap : public QuorvexRun {
protected:
    // Phase 1 against the old Konnektor, then phase 2 against the new one with `swap`'s faults, both
    // program starts traced to `trace`; the journals of both simulators are kept in `journal`.
    void recordSwap(const SwapFaults& swap, Environment env = {}, const std::string& oldKonnektor = "old-konnektor.json",
                    nlohmann::ordered_json oldPatch = nlohmann::ordered_json::object());
    // Phase 1 alone (entry 1 and the deregistration), traced.
    void recordPhaseOne();

    TempDir files;  // the trace and the replay's files, apart from the program's working directory
    std::filesystem::path trace = files / "trace.jsonl";
    std::string addr;
    std::vector<nlohmann::ordered_json> journal;
    std::string shown;  // what both runs showed
    std::string password = kPassword;
};

}  // namespace qvx::test
