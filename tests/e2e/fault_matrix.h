#pragma once
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::test::faults {

// The ways a server answer can go wrong. Dropped: the request is not carried out and its answer
// breaks off, every time it is sent. BrokenOff: the request is carried out and its answer breaks
// off after the headers, once (a request sent again gets its answer). The last one ends the
// program: the technician presses Ctrl+C while the answer stalls.
enum class FaultKind { Refused403, Refused500, NotJson, HtmlPage, InvalidUtf8, MissingField, Dropped, BrokenOff, StalledCtrlC };

// Every kind but the stalled one, in the order the matrix runs them.
inline constexpr FaultKind kAnsweredKinds[] = {FaultKind::Refused403, FaultKind::Refused500,  FaultKind::NotJson,
                                               FaultKind::HtmlPage,   FaultKind::InvalidUtf8, FaultKind::MissingField,
                                               FaultKind::Dropped,    FaultKind::BrokenOff};
inline constexpr int kKindCount = 9;

const char* kindName(FaultKind kind);

// What the technician sees after choosing the menu entry: these lines in this order (a line
// starting with "~" needs only to hold the rest somewhere in one line), then either the menu
// again or, with unexpectedFailure, first the F999 report. Texts in `absent` appear nowhere.
// Afterwards the working directory holds the files in `filesLeft` and none of `filesGone`.
struct Outcome {
    std::vector<std::string> lines;
    bool unexpectedFailure = false;
    std::vector<std::string> absent;
    std::vector<std::string> filesLeft{};
    std::vector<std::string> filesGone{};
};

enum class Device { OldKonnektor, NewKonnektor };

// One request the program makes, the menu entry that makes it and what each fault kind leads to.
struct Target {
    std::string name;   // readable, letters, digits and '_' only (a test name)
    std::string key;    // the simulator's fault key
    std::string entry;  // the menu entry run under the fault
    Device device = Device::OldKonnektor;
    std::vector<std::string> before;          // entries run without a fault before each case
    std::string smcbChoice = "2";             // answer to the SMC-B choice
    std::string keepIncompleteCapture = "j";  // answer to the question whether an incomplete capture is saved
    bool freshPerCase = false;                // the entry changes the simulated Konnektor: a new one per case
    bool vestrion = false;                    // the practice software VESTRION is installed (it wants a certificate)
    nlohmann::ordered_json scenarioPatch = nullptr;
    std::string missingFieldBody = "{}";  // the answer without the field the program reads
    std::string missingFieldType = "application/json";
    std::string stallAfter;                 // output after which no prompt comes before the stalled request
    std::map<FaultKind, Outcome> outcomes;  // every answered kind
    Outcome clean;                          // the entry without a fault
};

const std::vector<Target>& allTargets();

// Names a case in test output by its target's name.
inline void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// The simulator's fault definition for a kind.
nlohmann::ordered_json faultDefinition(FaultKind kind, const Target& target);

// "METHOD /path" of the request a fault key catches.
std::string requestOf(const std::string& key);

// The raw-body lines the program prints for the two refusal bodies.
extern const std::string kRaw403;
extern const std::string kRaw500;

}  // namespace qvx::test::faults
