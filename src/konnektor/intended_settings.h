#pragma once
#include <array>

#include "konnektor/endpoints.h"
#include "util/record_names.h"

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
    {endpoint::clientsysteme, field::anclDvdOpen, "ENABLE"},
    {endpoint::clientsysteme, field::anclCautMandatory, "ENABLE"},
    {endpoint::clientsysteme, field::anclCautMode, "CERTIFICATE"},
}};

// TLS mandatory (lowered while the endpoints are written, raised by the authentication step).
inline constexpr IntendedSetting kTlsMandatory = {endpoint::clientsysteme, field::anclTlsMandatory, "ENABLE"};

// The comfort signature on, with its limits.
inline constexpr std::array<IntendedSetting, 3> kComfortSignature = {{
    {endpoint::signservice, field::sakComfortSignature, "ENABLE"},
    {endpoint::signservice, field::sakComfortSignatureMax, "250"},
    {endpoint::signservice, field::sakComfortSignatureTimer, "24"},
}};

// The ONLINE scope: off while the trust lists load, on again after the card terminals.
inline constexpr IntendedSetting kOnlineScopeOn = {endpoint::management, field::mgmLuOnline, "ENABLE"};

// All of them, for the verification.
inline constexpr std::array<IntendedSetting, 8> kIntendedSettings = {
    kClientAuthentication[0], kClientAuthentication[1], kClientAuthentication[2], kTlsMandatory,
    kComfortSignature[0],     kComfortSignature[1],     kComfortSignature[2],     kOnlineScopeOn,
};

}  // namespace qvx
