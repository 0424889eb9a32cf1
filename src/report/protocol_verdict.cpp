#include "report/protocol_verdict.h"

#include "platform/files.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "report/comparison_card.h"

namespace qvx {
namespace {

struct Span {
    std::size_t begin;
    std::size_t end;  // after the closing tag and the line break after it, if any
};

// The div that `openingTag` begins, up to its own closing tag: nested divs are counted. The page's
// cards are made by this program and every value in them is escaped, so each "<div" is a tag.
std::optional<Span> divSpan(std::string_view page, std::string_view openingTag, std::size_t from = 0) {
    const std::size_t begin = page.find(openingTag, from);
    if (begin == std::string_view::npos) return std::nullopt;
    std::size_t depth = 0;
    std::size_t at = begin;
    for (;;) {
        const std::size_t open = page.find("<div", at);
        const std::size_t close = page.find("</div>", at);
        if (close == std::string_view::npos) return std::nullopt;
        if (open != std::string_view::npos && open < close) {
            ++depth;
            at = open + 4;
            continue;
        }
        at = close + 6;
        if (--depth > 0) continue;
        if (at < page.size() && page[at] == '\n') ++at;
        return Span{begin, at};
    }
}

std::string replaced(std::string_view page, Span span, std::string_view with) {
    return std::string(page.substr(0, span.begin)) + std::string(with) + std::string(page.substr(span.end));
}

// The summary card's row for the same step, replaced; the page unchanged without one.
std::string withSummaryRowReplaced(std::string page, const SummaryRow& row) {
    const auto card = divSpan(page, "<div id=\"ergebnis\"");
    if (!card) return page;
    const std::string stepCell = "><td>" + escapeHtml(row.step) + "</td>";
    const std::size_t cell = page.find(stepCell, card->begin);
    if (cell == std::string::npos || cell >= card->end) return page;
    const std::size_t begin = page.rfind("<tr", cell);
    const std::size_t end = page.find("</tr>\n", cell);
    if (begin == std::string::npos || begin < card->begin || end == std::string::npos) return page;
    return replaced(page, {begin, end + 6}, summaryRowHtml(row));
}

}  // namespace

std::string withoutNoticeDialog(std::string_view page) {
    const auto dialog = divSpan(page, "<div class=\"modal\">");
    return dialog ? replaced(page, *dialog, "") : std::string(page);
}

std::optional<std::string> withVerdictReplaced(std::string_view page, const ComparisonResult& result,
                                               const SummaryRow& verificationRow) {
    const auto card = divSpan(page, "<div id=\"abgleich\"");
    if (!card) return std::nullopt;
    std::string updated = replaced(page, *card, comparisonCard(result) + "\n");
    return withoutNoticeDialog(withSummaryRowReplaced(std::move(updated), verificationRow));
}

VerdictUpdate replaceVerdictInProtocol(const ComparisonResult& result, const SummaryRow& verificationRow) {
    if (!fileExists(kProtocolFile)) return VerdictUpdate::NoProtocol;
    const auto page = withVerdictReplaced(readWholeFile(kProtocolFile), result, verificationRow);
    if (!page) return VerdictUpdate::NoVerificationCard;
    writeFileAtomically(kProtocolFile, *page);
    return VerdictUpdate::Replaced;
}

}  // namespace qvx
