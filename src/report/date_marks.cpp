#include "report/date_marks.h"

#include "report/QVX_Logging.h"

namespace qvx {
namespace {

constexpr const char* kExpired = " (abgelaufen!)";
constexpr const char* kOverdue = " (überfällig)";

// Dark red on light red, like the verification's deviations: readable on a white card as on a blue
// section, on screen and in print.
std::string onPage(const char* mark) {
    return std::string(
               "<span class=\"datum-warnung\" style=\"color: #8b0000; background-color: #fde4e4; border-radius: 3px; "
               "-webkit-print-color-adjust: exact; print-color-adjust: exact;\">") +
           escapeHtml(mark) + "</span>";
}

bool expired(std::string_view expiry, const LocalNow& now) {
    const auto date = parseDateText(expiry);
    return date && dateBeforeToday(*date, now);
}

}  // namespace

std::string expiredMarkOnConsole(std::string_view expiry, const LocalNow& now) {
    return expired(expiry, now) ? red(kExpired) : "";
}

std::string expiredMarkOnPage(std::string_view expiry, const LocalNow& now) {
    return expired(expiry, now) ? onPage(kExpired) : "";
}

std::string overdueMarkOnPage(std::string_view nextUpdate, const LocalNow& now) {
    const auto moment = parseDateText(nextUpdate);
    return moment && momentPassed(*moment, now) ? onPage(kOverdue) : "";
}

}  // namespace qvx
