#pragma once
#include <string>
#include <vector>

#include "report/adapter_section.h"
#include "report/comparison_result.h"
#include "report/summary_card.h"
#include "util/json.h"
#include "util/text_pieces.h"

namespace qvx {

inline constexpr const char* kProtocolFile = "Quorvex-Protokoll.html";

// Writes the protocol page for a snapshot record (with the adapter's section and the session log
// so far) to `sink`, piece by piece, as it is made: a page of tens of megabytes never exists whole.
// What the record lacks (a section that could not be read, a field the Konnektor left out) shows as
// "(nicht gelesen)"; a record without the adapter's section raises an exception before the first
// piece.
void writeProtocolPage(const KonnektorInfo& info, AdapterSection& ais, const TextSink& sink);

// The same page as one string.
std::string buildProtocolPage(const KonnektorInfo& info, AdapterSection& ais);

// Writes the protocol for the record, keeping an earlier page under its time-stamped name. A record
// without the adapter's section raises an exception before any file is touched.
void renderHTML(const KonnektorInfo& info, AdapterSection& ais);

// Adds the post-check (followed by the comparison's card and the set-up's summary, when there are
// some) and the log since phase 1 to the protocol, and takes away the notice that asks to print it
// before phase 2; false when it is gone. A page extended before is written back unchanged.
bool addPostcheckToHTML(const Json& checkResults, const ComparisonResult* comparison = nullptr,
                        const std::vector<SummaryRow>* summary = nullptr);

// The page's view of the information model: indented JSON with "<br>" line breaks and two
// non-breaking spaces per level.
std::string infomodellAsHtml(const Json& infomodell);

// A value as the page shows it: its display text, escaped for HTML.
std::string htmlValue(const Json& value);

}  // namespace qvx
