/*
 * Renders moments as local-time text, reads the local date, second of day and UTC offset, gives
 * fractional wall seconds, and rounds halves to even. The platform's reentrant local and UTC
 * conversions fill a caller-owned tm.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qvx {

std::string formatLocalTime(std::time_t moment, const char* format) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    char buf[128];
    // strftime returns 0 when the text would not fit 128 bytes, so an overlong result is an empty
    // string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string nowAsConsoleStamp() { return formatLocalTime(std::time(nullptr), "%d.%m.%Y %H:%M:%S"); }

std::string nowAsProtocolStamp() { return formatLocalTime(std::time(nullptr), "%d.%m.%Y (%H:%M:%S)"); }

namespace {

std::tm brokenDown(std::time_t moment, bool local) {
    std::tm parts{};
#ifdef _WIN32
    if (local) localtime_s(&parts, &moment);
    else gmtime_s(&parts, &moment);
#else
    if (local) localtime_r(&moment, &parts);
    else gmtime_r(&moment, &parts);
#endif
    return parts;
}

CalendarDate dateOf(const std::tm& parts) { return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday}; }
// A leap second (tm_sec 60) counts as 59, keeping the result below 86,400.
int secondOfDay(const std::tm& parts) { return (parts.tm_hour * 60 + parts.tm_min) * 60 + std::min(parts.tm_sec, 59); }

}  // namespace

LocalNow localNow() {
    const std::time_t moment = std::time(nullptr);
    const std::tm local = brokenDown(moment, true);
    const std::tm utc = brokenDown(moment, false);
    // The same moment read in both zones, the difference taken without the platform's own offset field.
    const long long localSeconds = daysSinceEpoch(dateOf(local)) * 86'400 + secondOfDay(local);
    const long long utcSeconds = daysSinceEpoch(dateOf(utc)) * 86'400 + secondOfDay(utc);
    // Example: local 01:00 on the same date as UTC 00:00 gives an offset of 3600 seconds. Across
    // midnight, the difference in day counts carries it.
    return {dateOf(local), secondOfDay(local), static_cast<int>(localSeconds - utcSeconds)};
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

long long roundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    // Examples: 2.5 gives floor 2, which is even, so 2. 3.5 gives 4. -2.5 gives floor -3, which is
    // odd, so -2.
    if (diff < 0.5) return static_cast<long long>(floor);
    if (diff > 0.5) return static_cast<long long>(floor) + 1;
    const auto f = static_cast<long long>(floor);
    return f % 2 == 0 ? f : f + 1;
}

}  // namespace qvx
