/*
 * Reads overrides from the environment. The port and host settings treat an empty value as unset
 * and fall back to their defaults.
 */
#include "platform/settings.h"

#include <stdexcept>

#include "platform/environment.h"

namespace qvx::settings {

std::optional<std::string> environment(const char* name) { return environmentVariable(name); }

namespace {

std::string nonEmptyOr(const char* variable, const char* fallback) {
    const auto value = environment(variable);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::string adminPort() { return nonEmptyOr("QUORVEX_ADMIN_PORT", "9443"); }
std::string soapPort() { return nonEmptyOr("QUORVEX_SOAP_PORT", "443"); }
std::string host(const char* variable, const char* defaultHost) { return nonEmptyOr(variable, defaultHost); }
bool coloursDisabled() { return environment("ANSI_COLORS_DISABLED").has_value(); }

std::chrono::milliseconds scaledPause(std::chrono::milliseconds nominal) {
    double scale = 1.0;
    // An unparsable value falls back to 1.0. The check below also resets negative values and NaN,
    // since !(NaN >= 0) holds. Scaling truncates: 500 ms at 0.5 gives 250 ms, and 1 ms at 0.5
    // gives 0.
    if (const auto value = environment("QUORVEX_PAUSE_SCALE"); value && !value->empty()) {
        try {
            scale = std::stod(*value);
        } catch (const std::exception&) {
            scale = 1.0;
        }
        if (!(scale >= 0.0)) scale = 1.0;
    }
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(nominal.count()) * scale));
}

}  // namespace qvx::settings
