#include "report/comparison_card.h"

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

std::string cell(const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + escapeHtml(text) + "</" + tag + ">";
}

// Deviation rows carry the class "abweichung": dark red on light red, on screen and in print.
std::string table(const std::vector<Difference>& differences, const char* rowClass) {
    const std::string row = rowClass ? std::string("<tr class=\"") + rowClass + "\">" : "<tr>";
    std::string html = "<table class=\"abgleich\">\n<tr>" + cell("th", "Einstellung") + cell("th", "Sicherung") +
                       cell("th", "neuer Konnektor") + "</tr>\n";
    for (const auto& d : differences) html += row + cell("td", d.path) + cell("td", d.saved) + cell("td", d.now) + "</tr>\n";
    return html + "</table>\n";
}

}  // namespace

std::string comparisonCard(const ComparisonResult& result) {
    const std::size_t deviations = result.deviations.size();
    const std::size_t expected = result.expectedChanges.size();
    std::string html = "<div id=\"abgleich\" class=\"bigcard\">\n<h2>Abgleich alter/neuer Konnektor</h2>\n";
    html += "<ul>\n<li><b>Abweichungen:</b> " + std::to_string(deviations) +
            "</li>\n<li><b>Beabsichtigte Änderungen durch die Einrichtung:</b> " + std::to_string(expected) + "</li>\n</ul>\n";
    if (deviations == 0) {
        html += "<p>Alle übertragenen Einstellungen stimmen mit der Sicherung überein.</p>\n";
    } else {
        html += "<p class=\"abweichung\"><b>" + std::to_string(deviations) +
                " Einstellung(en) weichen von der Sicherung ab (F205)!</b></p>\n";
        html += table(result.deviations, "abweichung");
    }
    if (expected > 0) {
        // Folded on screen, printed in full: a folded <details> prints folded.
        const std::string title = "Beabsichtigte Änderungen durch die Einrichtung (" + std::to_string(expected) + ")";
        const std::string rows = table(result.expectedChanges, nullptr);
        html += "<details class=\"nur-bildschirm\">\n<summary>" + title + "</summary>\n" + rows + "</details>\n";
        html += "<div class=\"nur-druck\">\n<p><b>" + title + "</b></p>\n" + rows + "</div>\n";
    }
    return html + "</div>";
}

}  // namespace qvx
