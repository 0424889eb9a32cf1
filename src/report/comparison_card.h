#pragma once
#include <string>

#include "report/comparison_result.h"

namespace qvx {

// The protocol's card "Abgleich alter/neuer Konnektor": the verdict with its counts, a table of
// the deviations, and the expected changes in a folded list. Every value escaped.
std::string comparisonCard(const ComparisonResult& result);

}  // namespace qvx
