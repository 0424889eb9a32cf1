#include <gtest/gtest.h>

#include "net/proxy_choice.h"

namespace qvx {
namespace {

// The two URLs differ in scheme, https here and http below, so per-scheme rows can pick between
// them: with "http=a:1;https=b:2" this one yields b:2 and the other yields a:1.
constexpr const char* kTsl = "https://download.tsl.ti-dienste.de/ECC/ECC-RSA_TSL.xml";
constexpr const char* kCrl = "http://download.crl.ti-dienste.de/crl/vpnk-ca1.crl";

struct ProxyCase {
    const char* proxy;
    const char* bypass;
    const char* url;
    const char* expected;  // "" is direct
};

// Every row goes through the same call, so a new case needs only a new row: for example
// "https=;a:1" with the https URL skips the empty https entry and falls back to a:1.
TEST(ProxyChoice, SettingsTimesUrls) {
    const ProxyCase cases[] = {
        // no proxy at all
        {"", "", kTsl, ""},
        {"", "<local>", kCrl, ""},
        {" ; ", "", kTsl, ""},
        // one proxy for every scheme
        {"proxy.praxis.lan:3128", "", kTsl, "proxy.praxis.lan:3128"},
        {"proxy.praxis.lan:3128", "", kCrl, "proxy.praxis.lan:3128"},
        {"10.0.0.1:8080", "", "https://erp-ref.zentral.erp.splitdns.ti-dienste.de/", "10.0.0.1:8080"},
        {"proxy", "", kTsl, "proxy:80"},  // WinHTTP's default port
        {"http://proxy:3128", "", kTsl, "proxy:3128"},
        {"HTTP://proxy:3128/", "", kCrl, "proxy:3128"},
        {"https://proxy", "", kTsl, "https://proxy:443"},
        {"[fd00::1]:3128", "", kTsl, "[fd00::1]:3128"},
        // one per scheme
        {"http=a:1;https=b:2", "", kCrl, "a:1"},
        {"http=a:1;https=b:2", "", kTsl, "b:2"},
        {"HTTPS=b:2 http=a:1", "", kTsl, "b:2"},
        {"http=a:1", "", kTsl, ""},  // nothing for HTTPS: direct
        {"https=b:2", "", kCrl, ""},
        {"ftp=f:21;a:1", "", kTsl, "a:1"},  // the entry without a scheme serves the rest
        {"https=http://b:2;http=a:1", "", kTsl, "b:2"},
        {"https=;a:1", "", kTsl, "a:1"},
        {"a:1;b:2", "", kTsl, "a:1"},  // a list as a proxy script gives it: the first
        {"a:1 b:2", "", kTsl, "a:1"},
        {"socks5://s:1080", "", kTsl, "socks5://s:1080"},
        // the bypass list
        {"a:1", "<local>", "https://konnektor/", ""},
        {"a:1", "<local>", kTsl, "a:1"},
        {"a:1", "<local>;*.praxis.lan", "http://server.praxis.lan/x", ""},
        {"a:1", "<local>;*.praxis.lan", "https://SERVER.Praxis.LAN:8443/x", ""},
        {"a:1", "<local>;*.praxis.lan", "http://praxis.lan/", "a:1"},
        {"a:1", "<local>;*.praxis.lan", kTsl, "a:1"},
        {"http=a:1;https=b:2", "<local>;*.praxis.lan", "https://pvs/", ""},
        {"http=a:1;https=b:2", "<local>;*.praxis.lan", "https://pvs.praxis.lan/", ""},
        {"http=a:1;https=b:2", "<local>;*.praxis.lan", kTsl, "b:2"},
        {"a:1", "*.TI-DIENSTE.de", kTsl, ""},
        {"a:1", "download.crl.ti-dienste.de", kCrl, ""},
        {"a:1", "download.crl.ti-dienste.de", kTsl, "a:1"},
        {"a:1", " *.praxis.lan , 192.168.* ", "http://192.168.10.20/", ""},
        {"a:1", "192.168.*", "http://192.168.10.20/", ""},
        {"a:1", "192.168.*", "http://10.0.0.1/", "a:1"},
        {"a:1", "https://*.ti-dienste.de", kTsl, ""},
        {"a:1", "https://*.ti-dienste.de", kCrl, "a:1"},
        {"a:1", "*.ti-dienste.de:443", kTsl, ""},
        {"a:1", "*.ti-dienste.de:443", kCrl, "a:1"},
        {"a:1", "*", kTsl, ""},
        {"a:1", "<local>", "https://user@host/", ""},
        {"a:1", "<local>", "https://[fd00::5]/", "a:1"},  // an address, not a short name
        // loopback goes direct unless the list says otherwise
        {"a:1", "", "https://127.0.0.1:4443/TSL.xml", ""},
        {"a:1", "", "http://localhost/", ""},
        {"a:1", "", "https://[::1]/", ""},
        {"a:1", "<-loopback>", "https://127.0.0.1:4443/TSL.xml", "a:1"},
        {"a:1", "<-loopback>;<local>", "https://127.8.9.10/", "a:1"},
        {"a:1", "<-loopback>;127.8.*", "https://127.8.9.10/", ""},
    };
    for (const auto& c : cases) {
        // The trace carries the row's three inputs into any failure message, since every row
        // shares the same EXPECT line.
        SCOPED_TRACE(std::string("proxy '") + c.proxy + "', bypass '" + c.bypass + "', " + c.url);
        // ProxySettings takes the proxy string first and the bypass list second, in the order of
        // the row's fields.
        EXPECT_EQ(chooseProxy(ProxySettings{c.proxy, c.bypass}, c.url), c.expected);
    }
}

TEST(ProxyChoice, TheVariablesLibcurlReadsForAUrl) {
    // For https both the lower- and upper-case variable are expected. For http only the lower-case
    // http_proxy is, and all_proxy in both spellings comes last as the fallback.
    EXPECT_EQ(proxyVariablesFor(kTsl), (std::vector<std::string>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}));
    EXPECT_EQ(proxyVariablesFor(kCrl), (std::vector<std::string>{"http_proxy", "all_proxy", "ALL_PROXY"}));
    EXPECT_EQ(proxyVariablesFor("HTTPS://x/"),
              (std::vector<std::string>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}));
}

}  // namespace
}  // namespace qvx
