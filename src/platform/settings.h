#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace qvx::settings {

// The program has no configuration file; these environment variables override its constants.

// The Konnektor's web administration port ("9443"; QUORVEX_ADMIN_PORT).
std::string adminPort();

// The Konnektor's SOAP certificate service port ("443"; QUORVEX_SOAP_PORT).
std::string soapPort();

// A fixed pause scaled by QUORVEX_PAUSE_SCALE (default 1; 0 makes every pause vanish).
std::chrono::milliseconds scaledPause(std::chrono::milliseconds nominal);

// The value of a host setting ("host" or "host:port"), or the built-in default.
std::string host(const char* variable, const char* defaultHost);

// Whether ANSI colour sequences are switched off (ANSI_COLORS_DISABLED present at all).
bool coloursDisabled();

// The environment variable's value, or nothing when it is not set.
std::optional<std::string> environment(const char* name);

}  // namespace qvx::settings
