#pragma once
#include <string_view>

namespace qvx {

// A member holds a secret when a part of its name is PASSWORD, PASSWORT, PASSWD, PWD, PIN, SECRET,
// KEY, PSK, TOKEN or PASSPHRASE (in any case). The parts are what lies between "_" and where a
// lower-case letter is followed by an upper-case one ("vpnPassword": "vpn", "Password"); runs of
// such neighbouring parts count as one part too, so that "PassPhrase" is a passphrase.
// Its value, whatever its kind, and everything below it is never shown.
bool isSecretName(std::string_view name);

}  // namespace qvx
