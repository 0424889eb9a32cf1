#pragma once
#include <string>

#include "report/comparison_result.h"

namespace qvx {

// What a value was compared against, as the verification names it: "Sicherung" or "Einrichtung".
const char* referenceName(Reference against);

// A deviation as the console and the log show it:
// " > {path}: Sicherung '{value}' / neuer Konnektor '{value}'" ("Einrichtung" where the set-up
// wrote another value than the snapshot's).
std::string deviationLine(const Difference& deviation);

// The protocol's card "Abgleich alter/neuer Konnektor": the verdict with its time and counts, a
// table of the deviations with the same texts as the console, and the expected changes in a folded
// list. Every value escaped.
std::string comparisonCard(const ComparisonResult& result);

}  // namespace qvx
