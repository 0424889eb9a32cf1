#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// A step as the summary and the continuation name it: "2b) Endpunkte konfigurieren".
std::string stepLabel(std::string_view id, std::string_view menuText);

// How a step of the set-up ended, as the summary colours it.
enum class SummaryTone { Done, WithErrors, NotDone, Skipped };

// One line of the set-up's summary.
struct SummaryRow {
    std::string step;     // "2b) Endpunkte konfigurieren"
    std::string outcome;  // "erledigt", "mit Fehlern", ... (with " (früherer Lauf)" for an earlier run)
    SummaryTone tone;
    std::string byHand;  // what to do by hand; empty when the step was done
};

// The protocol's card "Ergebnis der Einrichtung": one table row per step, coloured by its outcome
// on screen and in print (a skipped step dark on grey). Every text escaped.
std::string summaryCard(const std::vector<SummaryRow>& rows);

// One row of that card, as the page holds it (ending in a line break).
std::string summaryRowHtml(const SummaryRow& row);

}  // namespace qvx
