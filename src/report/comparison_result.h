#pragma once
#include <string>
#include <vector>

namespace qvx {

// One setting that differs between the snapshot of the old Konnektor and the new Konnektor, with
// both values already in the form the technician sees: cut to length, secrets hidden, "(fehlt)"
// for a member one side lacks, "(nicht gelesen)" for a section that could not be read.
struct Difference {
    std::string path;   // "section.MEMBER.SUB[2].X"
    std::string saved;  // the snapshot's value
    std::string now;    // the new Konnektor's value
};

// The outcome of comparing the new Konnektor with the snapshot: the deviations, and the changes
// the set-up makes on purpose, which are no deviation.
struct ComparisonResult {
    std::vector<Difference> deviations;
    std::vector<Difference> expectedChanges;
};

}  // namespace qvx
