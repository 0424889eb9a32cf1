#include "platform/clock.h"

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
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string nowAsConsoleStamp() { return formatLocalTime(std::time(nullptr), "%d.%m.%Y %H:%M:%S"); }

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

long long roundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff < 0.5) return static_cast<long long>(floor);
    if (diff > 0.5) return static_cast<long long>(floor) + 1;
    const auto f = static_cast<long long>(floor);
    return f % 2 == 0 ? f : f + 1;
}

}  // namespace qvx
