// Which member names hold a secret: by the words of the name, not by its spelling.
#include <gtest/gtest.h>

#include "util/secret_names.h"

namespace qvx {
namespace {

// One row: the member name, whether it must be judged a secret, and a reason printed when the
// check fails.
struct Name {
    const char* name;
    bool secret;
    const char* why;
};

// The rows expect a name to be split into words at underscores, dots, hyphens, digits, brackets
// and camel-case or capital-run boundaries. It counts as secret when a word, allowing a plural or
// German form, is a secret word. "VPNPassword" is secret, while "SPINDLE" or "UM_PASSWORDMIN",
// where the word is run into others, is not.
TEST(SecretNames, ByTheWordsOfTheName) {
    const Name names[] = {
        // the names real Konnektors use
        {"VPN_PSK", true, "a part is a word"},
        {"vpnPassword", true, "lower to upper"},
        {"apiKeyList", true, "a word between camel-case parts"},
        {"VPNPassword", true, "a run of capitals before a capitalised word"},
        {"VPN_Password2", true, "a word followed by digits"},
        {"VPN_PIN2", true, "an acronym followed by digits"},
        {"VPN_AUTH.Kennwort", true, "German, after a dot"},
        {"VPN_AUTH.PUK", true, "after a dot"},
        {"PSKs[0]", true, "a plural s after capitals, then a list index"},
        {"ApiTokens[0]", true, "a plural, then a list index"},
        {"Passwort", true, "German"},
        // case, plurals and German forms
        {"password", true, "lower case"},
        {"PASSWORDS", true, "plural S"},
        {"Tokens", true, "plural s"},
        {"PINs", true, "plural s after capitals"},
        {"PSKsList", true, "a plural s before the next word"},
        {"APIKeys", true, "a run of capitals, then a plural"},
        {"KENNWORTE", true, "German plural"},
        {"PASSWÖRTER", true, "German plural with umlaut"},
        {"passwörter", true, "German plural in lower case"},
        {"Passwoerter", true, "umlaut written out"},
        {"GEHEIMNIS", true, "German for secret"},
        {"Geheimnisse", true, "its plural"},
        {"client_secret", true, "after an underscore"},
        {"USER_CREDENTIALS", true, "plural"},
        {"proxy_passwd", true, "short form"},
        {"USER_PWD", true, "short form"},
        {"pass", true, "the shortest form"},
        {"PASSPHRASE", true, "one word"},
        {"PassPhrase", true, "two camel-case parts that spell a word"},
        {"PassPhrase2", true, "and digits"},
        {"vpnPassPhrase", true, "after another part"},
        {"MonKey", true, "a camel-case part is a word"},
        {"SAK_PIN_CACHE", true, "a part of several"},
        {"KEY_RECEIPT", true, "first part"},
        {"API-KEY", true, "after a hyphen"},
        {"2FAToken", true, "after digits"},
        {"vpn.psk[3].value", true, "anywhere in a path"},
        // names that only contain a word
        {"SPINDLE", false, "contains PIN"},
        {"KEYBOARD_LAYOUT", false, "contains KEY"},
        {"PASSAGE", false, "contains PASS"},
        {"PINNED_CERT", false, "contains PIN"},
        {"UM_PASSWORDMIN", false, "a word run together with another in capitals"},
        {"Spinner", false, "contains PIN"},
        {"MONKEY", false, "contains KEY"},
        {"BYPASS_LIST", false, "contains PASS"},
        {"TOKENIZER", false, "contains TOKEN"},
        {"ANCL_TLS_MANDATORY", false, "no word"},
        {"MGM_ZGDP_SMCB", false, "no word"},
        {"cardterminals.00:0D:F8:3A:12:01.CORRELATION", false, "a path with a MAC address"},
        {"", false, "empty"},
        {"_", false, "no letters"},
        {"[0]", false, "an index alone"},
    };
    // Each name is checked twice, alone and as the last element of a path, so both functions must
    // agree on every row.
    for (const auto& n : names) {
        EXPECT_EQ(isSecretName(n.name), n.secret) << n.name << " (" << n.why << ")";
        // The "section." prefix holds no secret word, so it must not change the verdict; the empty
        // name becomes "section." and must still be false.
        EXPECT_EQ(isSecretPath(std::string("section.") + n.name), n.secret) << n.name << " in a path";
    }
}

}  // namespace
}  // namespace qvx
