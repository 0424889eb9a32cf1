#pragma once
#include <string>
#include <vector>

#include "report/adapter_section.h"
#include "report/comparison_result.h"
#include "report/summary_card.h"
#include "util/json.h"

namespace qvx {

inline constexpr const char* kProtocolFile = "Quorvex-Protokoll.html";

// Builds the whole protocol page for a snapshot record (with the adapter's section and the
// session log so far). What the record lacks (a section that could not be read, a field the
// Konnektor left out) shows as "(nicht gelesen)"; a record without the adapter's section raises
// an exception here, before any file is touched.
std::string buildProtocolPage(const KonnektorInfo& info, AdapterSection& ais);

// Writes the protocol for the record, keeping an earlier page under its time-stamped name.
void renderHTML(const KonnektorInfo& info, AdapterSection& ais);

// Adds the post-check (followed by the comparison's card and the set-up's summary, when there are
// some) and the log since phase 1 to the protocol; false when it is gone.
bool addPostcheckToHTML(const Json& checkResults, const ComparisonResult* comparison = nullptr,
                        const std::vector<SummaryRow>* summary = nullptr);

// The page's view of the information model: indented JSON with "<br>" line breaks and two
// non-breaking spaces per level.
std::string infomodellAsHtml(const Json& infomodell);

// A value as the page shows it: its display text, escaped for HTML.
std::string htmlValue(const Json& value);

}  // namespace qvx
