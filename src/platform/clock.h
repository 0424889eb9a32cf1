#pragma once
#include <ctime>
#include <string>

namespace qvx {

// Formats a moment in local time with strftime directives.
std::string formatLocalTime(std::time_t moment, const char* format);

// The current local time as "dd.mm.YYYY HH:MM:SS" (console lines, the Konnektor's clock).
std::string nowAsConsoleStamp();

// Wall-clock seconds since the epoch, with sub-second precision.
double wallSeconds();

// Rounds to the nearest whole number, an exact half to the even neighbour.
long long roundHalfEven(double value);

}  // namespace qvx
