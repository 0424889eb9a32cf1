#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_proxy.h"

namespace qvx {

// The proxy that `settings` give for `url`, in the form libcurl's CURLOPT_PROXY takes: "host:port"
// for an HTTP proxy, "scheme://host:port" for another kind; empty means direct.
//
// The proxy list holds entries separated by ";" or blanks, each "[scheme=][scheme://]host[:port]":
// an entry for the URL's scheme wins, else the first entry without one; a proxy without a port
// listens on 80 (443 for an HTTPS proxy). The bypass list holds entries separated by ";", "," or
// blanks, each "[scheme://]host[:port]" with "*" as wildcard, matched without regard to case;
// "<local>" stands for every host name without a dot. Loopback addresses and "localhost" always
// go direct unless the list holds "<-loopback>".
std::string chooseProxy(const ProxySettings& settings, std::string_view url);

// The environment variables in which libcurl looks for a proxy for `url`, in its order: the
// scheme's own ("https_proxy", then "HTTPS_PROXY"; for plain HTTP only "http_proxy"), then
// "all_proxy" and "ALL_PROXY".
std::vector<std::string> proxyVariablesFor(std::string_view url);

}  // namespace qvx
