#pragma once
#include <optional>
#include <string>

namespace qvx {

// Proxy settings in the forms the Windows internet settings keep them: the proxies
// ("host:port", "http=a:1;https=b:2") and the hosts that go around them ("<local>;*.praxis.lan").
// No proxy at all means direct.
struct ProxySettings {
    std::string proxy;
    std::string bypass;
};

// The current user's proxy settings that the system holds for `url`: on Windows the internet
// settings, with the answer of automatic detection or of the proxy script (PAC) where one is
// configured. Nothing when the system keeps no such settings (POSIX: the environment's
// variables are all there is, and libcurl reads those itself).
std::optional<ProxySettings> systemProxySettings(const std::string& url);

}  // namespace qvx
