#pragma once
#include <string>
#include <string_view>

#include "util/date_text.h"

namespace qvx {

// The marks on the dates a Konnektor reports, on the console and on the protocol page. A text that
// is no readable date (parseDateText) is never marked: it is shown as it is.

// After the expiry date of a card that expired before today: " (abgelaufen!)" in red.
std::string expiredMarkOnConsole(std::string_view expiry, const LocalNow& now);
std::string expiredMarkOnPage(std::string_view expiry, const LocalNow& now);

// After the next update of a trust list that is past: " (überfällig)" in red.
std::string overdueMarkOnPage(std::string_view nextUpdate, const LocalNow& now);

}  // namespace qvx
