#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "report/comparison_result.h"
#include "report/summary_card.h"

namespace qvx {

// What phase 2 changes in the protocol page besides filling its markers: the notice that asks to
// print the page before phase 2 goes once phase 2 has added to it, and a verification repeated on
// its own replaces the verdict the page shows.

// The page without its notice dialog; unchanged when it has none.
std::string withoutNoticeDialog(std::string_view page);

// The page with the verification's card replaced by the card for `result` and, where the summary
// card has a row for the same step as `verificationRow`, that row replaced by it; the notice dialog
// gone. Nothing when the page holds no verification card.
std::optional<std::string> withVerdictReplaced(std::string_view page, const ComparisonResult& result,
                                               const SummaryRow& verificationRow);

enum class VerdictUpdate { NoProtocol, NoVerificationCard, Replaced };

// The same for the protocol file: rewritten when it holds a verification card, else left alone.
[[nodiscard]] VerdictUpdate replaceVerdictInProtocol(const ComparisonResult& result, const SummaryRow& verificationRow);

}  // namespace qvx
