/*
 * Builds the HTML of the set-up summary card. summaryCard writes the heading and a header row,
 * then adds one row per SummaryRow through summaryRowHtml, so a row rendered on its own matches
 * the rows inside the card. Every cell's text passes through escapeHtml.
 */
#include "report/summary_card.h"

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

// A tone value outside the four enumerators falls past the switch and gets the skipped class.
const char* rowClass(SummaryTone tone) {
    switch (tone) {
        case SummaryTone::Done: return " class=\"erledigt\"";
        case SummaryTone::WithErrors: return " class=\"mit-fehlern\"";
        case SummaryTone::NotDone: return " class=\"abweichung\"";
        case SummaryTone::Skipped: return " class=\"uebersprungen\"";
    }
    return " class=\"uebersprungen\"";
}

// Only the text is escaped; the tag goes in raw, so callers pass literal tag names.
std::string cell(const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + escapeHtml(text) + "</" + tag + ">";
}

}  // namespace

std::string summaryCard(const std::vector<SummaryRow>& rows) {
    std::string html = "<div id=\"ergebnis\" class=\"bigcard\">\n<h2>Ergebnis der Einrichtung</h2>\n";
    html += "<table class=\"abgleich\">\n<tr>" + cell("th", "Schritt") + cell("th", "Ergebnis") + cell("th", "Von Hand zu tun") +
            "</tr>\n";
    for (const auto& row : rows) html += summaryRowHtml(row);
    return html + "</table>\n</div>";
}

std::string stepLabel(std::string_view id, std::string_view menuText) { return std::string(id) + ") " + std::string(menuText); }

std::string summaryRowHtml(const SummaryRow& row) {
    return std::string("<tr") + rowClass(row.tone) + ">" + cell("td", row.step) + cell("td", row.outcome) +
           cell("td", row.byHand) + "</tr>\n";
}

}  // namespace qvx
