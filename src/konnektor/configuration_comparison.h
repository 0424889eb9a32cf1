#pragma once
#include <optional>
#include <set>
#include <span>
#include <string>

#include "report/comparison_result.h"
#include "util/json.h"

namespace qvx {

// What the comparison needs to know beyond the two records.
struct ComparisonScope {
    // In the reference environment the set-up leaves "lanwanservice" alone, so it is not compared.
    bool referenceEnvironment = false;
    // The sections whose read of the new Konnektor was reported as failed.
    std::set<std::string> unreadNow;
    // The ICCSN of the SMC-B chosen for the registration in this run, if one was.
    std::optional<std::string> chosenSmcb = std::nullopt;
};

// Compares what the set-up wrote into the new Konnektor (`now`, read back in the capture's form)
// with the snapshot of the old one (`saved`, as loaded from its file):
// - the sections written back whole, member by member and recursively; a member only the new
//   Konnektor has (newer firmware) is no deviation, an element only one list has is;
// - the information model, with the old terminal IDs mapped to the new ones of the terminals matched
//   one to one and the entries for newly inserted SMC-Bs counted as expected changes;
// - that every terminal of the snapshot is listed once, and active unless it was only "KNOWN";
// - that the registration runs under the snapshot's contract, with access granted as before, for the
//   SMC-B chosen in this run (without one: for one SMC-B, named in both of its fields).
// A field the set-up writes on purpose (intended_settings.h) must hold the value written: then its
// difference is an expected change, any other value is a deviation. A compared section that cannot
// be read on either side, or that the new Konnektor answers empty, is one deviation. Sections the
// set-up never writes are not compared.
// Each deviation names what it was compared against: the set-up's own value ("Einrichtung") where
// the set-up wrote on purpose another value than the snapshot's (an intended setting, an activated
// terminal, a mapped terminal ID, the card chosen in this run), else the snapshot's ("Sicherung").
// The values show as difference_display.h says: secrets hidden, look-alikes in their JSON form, long
// values cut around their first difference. The result carries the time of the comparison.
ComparisonResult compareWithSnapshot(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope);

// Whether `now` shows each of these sections, written back whole, as in `saved`, by the rules above.
bool showsSectionsAsWritten(const KonnektorInfo& saved, const KonnektorInfo& now, std::span<const char* const> sections);

}  // namespace qvx
