#pragma once
#include <array>

#include "konnektor/endpoints.h"

namespace qvx {

// A setting that phase 2 writes on purpose, with the value it writes. After the set-up the new
// Konnektor must hold exactly this value: the verification counts any other as a deviation.
struct IntendedSetting {
    const char* section;
    const char* field;
    const char* value;
};

// Client systems: open access, client authentication by certificate mandatory.
inline constexpr std::array<IntendedSetting, 3> kClientAuthentication = {{
    {endpoint::clientsysteme, "ANCL_DVD_OPEN", "ENABLE"},
    {endpoint::clientsysteme, "ANCL_CAUT_MANDATORY", "ENABLE"},
    {endpoint::clientsysteme, "ANCL_CAUT_MODE", "CERTIFICATE"},
}};

// TLS mandatory (lowered while the endpoints are written, raised by the authentication step).
inline constexpr IntendedSetting kTlsMandatory = {endpoint::clientsysteme, "ANCL_TLS_MANDATORY", "ENABLE"};

// The comfort signature on, with its limits.
inline constexpr std::array<IntendedSetting, 3> kComfortSignature = {{
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE", "ENABLE"},
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE_MAX", "250"},
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE_TIMER", "24"},
}};

// The ONLINE scope: off while the trust lists load, on again after the card terminals.
inline constexpr IntendedSetting kOnlineScopeOn = {endpoint::management, "MGM_LU_ONLINE", "ENABLE"};

// All of them, for the verification.
inline constexpr std::array<IntendedSetting, 8> kIntendedSettings = {
    kClientAuthentication[0], kClientAuthentication[1], kClientAuthentication[2], kTlsMandatory,
    kComfortSignature[0],     kComfortSignature[1],     kComfortSignature[2],     kOnlineScopeOn,
};

}  // namespace qvx
