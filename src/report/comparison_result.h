#pragma once
#include <string>
#include <vector>

namespace qvx {

// What a value of the new Konnektor was compared against.
enum class Reference {
    Snapshot,  // "Sicherung": the old Konnektor's value, which the set-up carried over
    SetUp,     // "Einrichtung": the value the set-up wrote on purpose instead of the snapshot's
};

// One setting that differs between what the new Konnektor should hold and what it holds, with both
// values already in the form the technician sees: cut to length, secrets hidden, "(fehlt)" for a
// member one side lacks, "(nicht gelesen)" for a section that could not be read.
struct Difference {
    std::string path;       // "section.MEMBER.SUB[2].X"
    std::string reference;  // the value it was compared against
    std::string now;        // the new Konnektor's value
    Reference against = Reference::Snapshot;
};

// The outcome of comparing the new Konnektor with the snapshot: the deviations, and the changes
// the set-up makes on purpose, which are no deviation (these against the snapshot's value); and
// when the comparison was made, as the protocol stamps it.
struct ComparisonResult {
    std::vector<Difference> deviations;
    std::vector<Difference> expectedChanges;
    std::string madeAt = {};
};

}  // namespace qvx
