#pragma once
#include <set>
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
};

// Compares what the set-up wrote into the new Konnektor (`now`, read back in the capture's form)
// with the snapshot of the old one (`saved`, as loaded from its file):
// - the sections written back whole, member by member and recursively; a member only the new
//   Konnektor has (newer firmware) is no deviation, an element only one list has is;
// - the information model, with the old terminal IDs mapped to the new ones by MAC address and the
//   entries for newly inserted SMC-Bs counted as expected changes;
// - that every terminal of the snapshot is listed, and active unless it was only "KNOWN";
// - that the registration runs under the snapshot's contract.
// Fields the set-up changes on purpose count as expected changes. A compared section that cannot be
// read on either side is one deviation. Sections the set-up never writes are not compared.
ComparisonResult compareWithSnapshot(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope);

// A member holds a secret when one of the "_"-separated parts of its name is PASSWORD, PASSWORT,
// PIN, SECRET or KEY (in any case) and its value is a text.
bool isSecretName(const std::string& name);

}  // namespace qvx
