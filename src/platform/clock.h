#pragma once
#include <ctime>
#include <string>

#include "util/date_text.h"

namespace qvx {

// Formats a moment in local time with strftime directives.
std::string formatLocalTime(std::time_t moment, const char* format);

// The current local time as "dd.mm.YYYY HH:MM:SS" (console lines, the Konnektor's clock).
std::string nowAsConsoleStamp();

// The current local time as "dd.mm.YYYY (HH:MM:SS)" (the protocol's stamps).
std::string nowAsProtocolStamp();

// Now, for the checks of the dates a Konnektor reports (expired cards, an overdue trust list).
LocalNow localNow();

// Wall-clock seconds since the epoch, with sub-second precision.
double wallSeconds();

// Rounds to the nearest whole number, an exact half to the even neighbour.
long long roundHalfEven(double value);

}  // namespace qvx
