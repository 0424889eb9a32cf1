/*
 * Builds the protocol card and the console line for the comparison of the new Konnektor with the
 * snapshot. comparisonCard puts the time, both counts and the verdict into one div, then adds the
 * deviation table and, when there are expected changes, their table, using the helpers in this
 * file. Every text goes through cell, which escapes it. The id "abgleich" is what
 * withVerdictReplaced looks for when it swaps an earlier card for a new one.
 */
#include "report/comparison_card.h"

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

// Only the text is escaped, so a value such as "a<b" shows as "a&lt;b"; the tag goes in raw and
// must be a literal tag name.
std::string cell(const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + escapeHtml(text) + "</" + tag + ">";
}

// Adds no escaping of its own: the tables escape the result through cell, while deviationLine
// passes it to the console as it is.
std::string quoted(const std::string& value) { return "'" + value + "'"; }

// Every row carries its class: deviations read dark red on light red, expected changes dark on
// light, on screen and in print.
std::string deviationTable(const std::vector<Difference>& deviations) {
    // The middle column is named neutrally because each row names its own reference, "Sicherung"
    // or "Einrichtung".
    std::string html = "<table class=\"abgleich\">\n<tr>" + cell("th", "Einstellung") + cell("th", "Vergleichswert") +
                       cell("th", "neuer Konnektor") + "</tr>\n";
    for (const auto& d : deviations)
        html += "<tr class=\"abweichung\">" + cell("td", d.path) +
                cell("td", std::string(referenceName(d.against)) + " " + quoted(d.reference)) + cell("td", quoted(d.now)) +
                "</tr>\n";
    return html + "</table>\n";
}

std::string expectedTable(const std::vector<Difference>& changes) {
    std::string html = "<table class=\"abgleich\">\n<tr>" + cell("th", "Einstellung") + cell("th", "Sicherung") +
                       cell("th", "neuer Konnektor") + "</tr>\n";
    for (const auto& d : changes)
        html += "<tr class=\"beabsichtigt\">" + cell("td", d.path) + cell("td", quoted(d.reference)) + cell("td", quoted(d.now)) +
                "</tr>\n";
    return html + "</table>\n";
}

}  // namespace

// Every value other than SetUp reads as "Sicherung".
const char* referenceName(Reference against) { return against == Reference::SetUp ? "Einrichtung" : "Sicherung"; }

std::string deviationLine(const Difference& deviation) {
    return " > " + deviation.path + ": " + referenceName(deviation.against) + " " + quoted(deviation.reference) +
           " / neuer Konnektor " + quoted(deviation.now);
}

std::string comparisonCard(const ComparisonResult& result) {
    const std::size_t deviations = result.deviations.size();
    const std::size_t expected = result.expectedChanges.size();
    std::string html = "<div id=\"abgleich\" class=\"bigcard\">\n<h2>Abgleich alter/neuer Konnektor</h2>\n<ul>\n";
    if (!result.madeAt.empty()) html += "<li><b>Zeitpunkt des Abgleichs:</b> " + escapeHtml(result.madeAt) + "</li>\n";
    html += "<li><b>Abweichungen:</b> " + std::to_string(deviations) +
            "</li>\n<li><b>Beabsichtigte Änderungen durch die Einrichtung:</b> " + std::to_string(expected) + "</li>\n</ul>\n";
    if (deviations == 0) {
        html += "<p>Alle übertragenen Einstellungen stimmen mit der Sicherung überein.</p>\n";
    } else {
        // With three deviations the line reads "3 Einstellung(en) weichen von der Sicherung ab
        // (F205)!".
        html += "<p class=\"abweichung\"><b>" + std::to_string(deviations) +
                " Einstellung(en) weichen von der Sicherung ab (F205)!</b></p>\n";
        html += deviationTable(result.deviations);
    }
    if (expected > 0) {
        // Folded on screen, printed in full: a folded <details> prints folded.
        const std::string title = "Beabsichtigte Änderungen durch die Einrichtung (" + std::to_string(expected) + ")";
        // The rows are built once and used twice: in the folded copy for the screen and in the
        // plain copy that only print shows.
        const std::string rows = expectedTable(result.expectedChanges);
        html += "<details class=\"nur-bildschirm\">\n<summary>" + title + "</summary>\n" + rows + "</details>\n";
        html += "<div class=\"nur-druck\">\n<p><b>" + title + "</b></p>\n" + rows + "</div>\n";
    }
    // No line break after the closing tag; withVerdictReplaced adds one when it puts the card on
    // the page.
    return html + "</div>";
}

}  // namespace qvx
