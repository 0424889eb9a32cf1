// A traced swap whose snapshot and answers carry secrets in every form a Konnektor names them, the
// password, the certificate's passphrase, the session's cookies and token, a proxy's credentials and
// a patient's card: none of their values is anywhere in the trace.
#include <memory>
#include <set>
#include <span>

#include "recording_proxy.h"
#include "stand_in_tool.h"
#include "trace_support.h"
#include "util/base64.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// A secret member of the VPN settings: where it stands (as the verification names it) and its value.
struct SecretForm {
    const char* form;
    const char* value;
};

// The forms the secret-name rule of today knows.
const SecretForm kTodaysForms[] = {
    {"Passwort", "Wert-Passwort-08"},     {"VPN_PSK", "Wert-VPN_PSK-09"},       {"vpnPassword", "Wert-vpnPassword-10"},
    {"apiKeyList", "Wert-apiKeyList-11"}, {"PassPhrase", "Wert-PassPhrase-12"},
};

// The forms that only the rule split by words (German words and plurals included) knows: without
// it their values reach the trace.
const SecretForm kFormsOfTheWordRule[] = {
    {"VPNPassword", "Wert-VPNPassword-01"}, {"VPN_Password2", "Wert-VPN_Password2-02"},
    {"VPN_PIN2", "Wert-VPN_PIN2-03"},       {"VPN_AUTH.Kennwort", "Wert-Kennwort-04"},
    {"VPN_AUTH.PUK", "Wert-PUK-05"},        {"PSKs[0]", "Wert-PSKs-06"},
    {"ApiTokens[0]", "Wert-ApiTokens-07"},
};

constexpr const char* kSecretPassword = "Geheim#Tausch!Qx-2025";
constexpr const char* kProxyUser = "praxis-proxy";
constexpr const char* kProxyPassword = "Proxy-Geheim-4711";
constexpr const char* kPassphraseLabel = " > Zertifikat-Kennwort: ";

// The VPN settings of the old Konnektor with every secret form of both tables.
Json vpnSecrets() {
    Json vpn = Json::object();
    for (const auto& table : {std::span<const SecretForm>(kTodaysForms), std::span<const SecretForm>(kFormsOfTheWordRule)}) {
        for (const auto& s : table) {
            const std::string form = s.form;
            if (const auto dot = form.find('.'); dot != std::string::npos) {
                vpn[form.substr(0, dot)][form.substr(dot + 1)] = s.value;
            } else if (const auto bracket = form.find('['); bracket != std::string::npos) {
                vpn[form.substr(0, bracket)] = Json::array({s.value});
            } else if (form == "apiKeyList") {
                vpn[form] = Json::array({s.value});
            } else {
                vpn[form] = s.value;
            }
        }
    }
    return vpn;
}

class TraceSecrets : public TracedSwap {
protected:
    // A whole swap with the secrets in place, the certificate's passphrase shown by the practice
    // software's adapter and the routing test and downloads through a proxy that wants a login.
    void recordSwapWithSecrets() {
        password = kSecretPassword;
        vestrion = std::make_unique<StandInTool>(work.path());
        vestrion->answer("getinfo", {.info = R"~({"konnektor": {"id": "TI-Konnektor Praxis", "port": 443, "tls": true},)~"
                                             R"~( "clientid": "PVS-Empfang", "upgm": {"black": false, "emp": true,)~"
                                             R"~( "kim": true, "nfdm": false}})~"});
        proxy.requireLogin(kProxyUser, kProxyPassword);
        const std::string proxyUrl = std::string("http://") + kProxyUser + ":" + kProxyPassword + "@" + proxy.hostAndPort();
        recordSwap({"Secrets", {}, {}}, {{"VESTRIONDIR", (work / "VESTRION").string()}, {"https_proxy", proxyUrl}},
                   "old-konnektor.json",
                   {{"credentials", {{"password", kSecretPassword}}}, {"endpoints", {{"vpnservice", vpnSecrets()}}}});
        file = readFile(trace);
        const auto label = shown.find(kPassphraseLabel);
        ASSERT_NE(label, std::string::npos) << shown;
        passphrase = shown.substr(label + std::string(kPassphraseLabel).size(), kPassphraseLength);
    }

    void expectNowhereInTheTrace(const std::string& value, const std::string& what) {
        EXPECT_EQ(file.find(value), std::string::npos) << what << " '" << value << "' is in the trace";
        const std::string escaped = Json(value).dump(-1, ' ', true);
        const std::string inner = escaped.substr(1, escaped.size() - 2);
        if (inner != value) {
            EXPECT_EQ(file.find(inner), std::string::npos) << what << " (escaped) is in the trace";
        }
    }

    std::unique_ptr<StandInTool> vestrion;
    RecordingProxy proxy;
    std::string file;
    std::string passphrase;
};

TEST_F(TraceSecrets, NoSecretOfTheRunIsInTheTrace) {
    recordSwapWithSecrets();
    for (const auto& s : kTodaysForms) expectNowhereInTheTrace(s.value, s.form);
    expectNowhereInTheTrace(kSecretPassword, "the password");
    expectNowhereInTheTrace("Geheim%23Tausch%21Qx-2025", "the password in the login form");
    expectNowhereInTheTrace(passphrase, "the passphrase");
    for (const char* token : {"3F9A0C17B2E4D5A6", "5B8E2D71C0A94F36"}) expectNowhereInTheTrace(token, "the session token");
    for (const auto& entry : journal) {
        for (const auto& h : entry["headers"]) {
            if (h[0] != "Cookie") continue;
            const std::string cookies = h[1];
            for (std::size_t at = cookies.find("JSESSIONID="); at != std::string::npos; at = cookies.find("JSESSIONID=", at + 1))
                expectNowhereInTheTrace(cookies.substr(at + 11, cookies.find(';', at) - at - 11), "the session cookie");
        }
    }
    expectNowhereInTheTrace(kProxyPassword, "the proxy's password");
    expectNowhereInTheTrace(toBase64(std::string(kProxyUser) + ":" + kProxyPassword), "the proxy's login");
    expectNowhereInTheTrace("Käthe Schröder", "a patient's name");
    expectNowhereInTheTrace("80276883110000995577", "a patient's card number");
    expectNowhereInTheTrace("-----BEGIN PRIVATE KEY-----", "a private key");

    // What the trace does hold: both starts, the four kinds of server, the proxy without its login.
    const auto lines = traceLines(trace);
    std::set<std::string> servers;
    int starts = 0;
    for (const auto& l : lines) {
        if (l["kind"] == "http") servers.insert(l["server"].get<std::string>());
        if (l["kind"] == "start") {
            ++starts;
            EXPECT_EQ(l["proxy"]["https_proxy"], "http://(verborgen)@" + proxy.hostAndPort());
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(servers, (std::set<std::string>{"admin", "download", "routing", "soap"}));
    EXPECT_NE(file.find(R"~(\"VPN_PSK\": \"(verborgen)\")~"), std::string::npos);  // the store of phase 2 too
    EXPECT_NE(file.find(R"~(\"TYPE\":\"EGK\",\"CARDHOLDERNAME\":\"(verborgen)\",\"ICCSN\":\"(verborgen)\")~"), std::string::npos);
}

// The secret-name rule splits names by words, German words and plurals included.
TEST_F(TraceSecrets, TheFormsOfTheWordRuleAreNotInTheTraceEither) {
    recordSwapWithSecrets();
    for (const auto& s : kFormsOfTheWordRule) expectNowhereInTheTrace(s.value, s.form);
}

}  // namespace
}  // namespace qvx::test
