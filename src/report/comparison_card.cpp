#include "report/comparison_card.h"

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

// Lines in the text's colour: white on the card's blue, black in print.
std::string cell(const char* tag, const std::string& text) {
    return std::string("<") + tag + " style=\"border: 1px solid; padding: 2px 8px; text-align: left; vertical-align: top\">" +
           escapeHtml(text) + "</" + tag + ">";
}

std::string table(const std::vector<Difference>& differences) {
    std::string html = "<table style=\"border-collapse: collapse; margin: 10px 0\">\n<tr>" + cell("th", "Einstellung") +
                       cell("th", "Sicherung") + cell("th", "neuer Konnektor") + "</tr>\n";
    for (const auto& d : differences) html += "<tr>" + cell("td", d.path) + cell("td", d.saved) + cell("td", d.now) + "</tr>\n";
    return html + "</table>\n";
}

}  // namespace

std::string comparisonCard(const ComparisonResult& result) {
    const std::size_t deviations = result.deviations.size();
    const std::size_t expected = result.expectedChanges.size();
    std::string html = "<div id=\"abgleich\" class=\"bigcard\">\n<h2>Abgleich alter/neuer Konnektor</h2>\n";
    html += "<ul>\n<li><b>Abweichungen:</b> " + std::to_string(deviations) +
            "</li>\n<li><b>Beabsichtigte Änderungen "
            "durch die Einrichtung:</b> " +
            std::to_string(expected) + "</li>\n</ul>\n";
    if (deviations == 0) {
        html += "<p>Alle übertragenen Einstellungen stimmen mit der Sicherung überein.</p>\n";
    } else {
        html += "<p><b>" + std::to_string(deviations) + " Einstellung(en) weichen von der Sicherung ab (F205)!</b></p>\n";
        html += table(result.deviations);
    }
    if (expected > 0)
        html += "<details>\n<summary>Beabsichtigte Änderungen durch die Einrichtung (" + std::to_string(expected) +
                ")</summary>\n" + table(result.expectedChanges) + "</details>\n";
    return html + "</div>";
}

}  // namespace qvx
