#pragma once
#include <string_view>

namespace qvx {

// What stands in for a value under a secret name, wherever a value would be shown or kept.
inline constexpr const char* kHidden = "(verborgen)";

// A member holds a secret when one of the words of its name is a word for a secret (the table in
// secret_names.cpp: PASSWORD, PASSWORT, KENNWORT, PIN, PUK, PSK, KEY, TOKEN, SECRET, ...), in any
// case, alone or followed by digits or in a plural ("Password2", "PSKs", "Tokens", "Kennwörter").
// The words of a name: it is split wherever a character is neither a letter nor a digit ("_", ".",
// the brackets of a list index, "-"), where a lower-case letter or a digit meets an upper-case one,
// and before the last capital of a run of capitals that lower case follows ("VPNPassword": VPN,
// Password), except that a single "s" after capitals stays with them as their plural ("PSKs").
// Neighbouring words of one camel-case run count together as well, so that "PassPhrase" is a
// passphrase. A word that only contains one of them ("SPINDLE", "KEYBOARD", "PASSAGE") is none.
// Its value, whatever its kind, and everything below it is never shown.
bool isSecretName(std::string_view name);

// The same rule for a whole path to a value ("vpnservice.VPN_AUTH.Kennwort", "PSKs[0]"): secret
// when any of its member names is.
bool isSecretPath(std::string_view path);

}  // namespace qvx
