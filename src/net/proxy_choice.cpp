/*
 * Picks the proxy for one URL from a proxy list and a bypass list, giving it in the form libcurl
 * takes, and names the environment variables libcurl searches for that URL. chooseProxy first
 * parses the URL into scheme, lower-case host and port. It then takes the entry for the URL's
 * scheme, else the first entry without a scheme. The bypass list can still send the request
 * direct, after which the entry is put into libcurl's form. The helpers share no state; each works
 * on string views of its arguments.
 */
#include "net/proxy_choice.h"

#include <algorithm>
#include <cctype>

#include "util/strings.h"

namespace qvx {
namespace {

// The non-empty pieces of `text` between any of the `separators`.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    size_t begin = 0;
    // `<=` lets the piece after the last separator count; when `end` reaches the end, `begin`
    // passes it and the loop stops. For "a;;b" this gives "a" and "b", since the empty piece
    // between the separators is skipped.
    while (begin <= text.size()) {
        const size_t end = std::min(text.find_first_of(separators, begin), text.size());
        if (end > begin) out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

struct HostAndPort {
    std::string host;  // an IPv6 address without its brackets
    std::string port;  // empty when none is given
};

// "host", "host:port", "[v6]" or "[v6]:port".
HostAndPort splitAddress(std::string_view address) {
    if (!address.empty() && address.front() == '[') {
        const auto close = address.find(']');
        // A "[" with no closing bracket keeps the rest as host, with no port.
        if (close == std::string_view::npos) return {std::string(address.substr(1)), {}};
        const auto rest = address.substr(close + 1);
        return {std::string(address.substr(1, close - 1)), rest.starts_with(':') ? std::string(rest.substr(1)) : ""};
    }
    const auto colon = address.find(':');
    // Two or more colons without brackets, as in "fe80::1", leave the whole text as the host.
    if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos)
        return {std::string(address), {}};  // no port, or an IPv6 address written without brackets
    return {std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
}

struct Target {
    std::string scheme;
    std::string host;
    std::string port;  // as given, else the scheme's own
};

// scheme://[user@]host[:port][/path...], scheme and host in lower case.
Target parseTarget(std::string_view url) {
    Target target;
    const auto separator = url.find("://");
    if (separator != std::string_view::npos) {
        target.scheme = asciiLower(url.substr(0, separator));
        url.remove_prefix(separator + 3);
    }
    auto authority = url.substr(0, url.find_first_of("/?#"));
    // The last "@" ends the user part, so an "@" inside a password is skipped too.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    auto [host, port] = splitAddress(authority);
    target.host = asciiLower(host);
    // Schemes other than http and https keep an empty port, which only an empty or "*" port
    // pattern matches.
    if (port.empty()) port = target.scheme == "https" ? "443" : target.scheme == "http" ? "80" : "";
    target.port = port;
    return target;
}

// `pattern` against all of `text`; "*" stands for any run of characters. Both in lower case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    // On a mismatch after a star, the star takes one more character and matching restarts after
    // it. For "*.corp" against "a.corp", the "." first fails against "a", then matches from index
    // 1.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1") return true;
    // Only digits and dots may follow "127.", so a name such as "127.example" is not loopback.
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool matchesBypassEntry(std::string_view entry, const Target& target) {
    std::string pattern = asciiLower(entry);
    if (const auto separator = pattern.find("://"); separator != std::string::npos) {
        if (pattern.substr(0, separator) != target.scheme) return false;
        pattern.erase(0, separator + 3);
    }
    const auto [host, port] = splitAddress(pattern);
    // An entry without a port matches every port.
    if (!port.empty() && !wildcardMatch(port, target.port)) return false;
    return wildcardMatch(host, target.host);
}

bool bypasses(std::string_view bypassList, const Target& target) {
    const auto entries = pieces(bypassList, "; ,\t\r\n");
    const bool loopbackViaProxy =
        std::any_of(entries.begin(), entries.end(), [](std::string_view e) { return asciiLower(e) == "<-loopback>"; });
    // Loopback is checked before any entry, so it goes direct even when no entry matches.
    if (!loopbackViaProxy && isLoopback(target.host)) return true;
    return std::any_of(entries.begin(), entries.end(), [&](std::string_view entry) {
        // IPv6 hosts hold colons, so "<local>" never matches them, nor an empty host.
        if (asciiLower(entry) == "<local>") return target.host.find_first_of(".:") == std::string::npos && !target.host.empty();
        return matchesBypassEntry(entry, target);
    });
}

// One proxy entry in libcurl's form: the HTTP proxy as "host:port", others with their scheme.
std::string proxyForCurl(std::string_view entry) {
    std::string scheme = "http";
    if (const auto separator = entry.find("://"); separator != std::string_view::npos) {
        scheme = asciiLower(entry.substr(0, separator));
        entry.remove_prefix(separator + 3);
    }
    // An entry that is only a scheme or path is left empty, and the empty result means direct.
    entry = entry.substr(0, entry.find('/'));  // a path after the address means nothing to a proxy
    if (entry.empty()) return {};
    std::string address(entry);
    if (splitAddress(entry).port.empty()) {
        // WinHTTP's default port, not libcurl's 1080.
        if (scheme == "http") address += ":80";
        else if (scheme == "https") address += ":443";
    }
    return scheme == "http" ? address : scheme + "://" + address;
}

}  // namespace

std::string chooseProxy(const ProxySettings& settings, std::string_view url) {
    const Target target = parseTarget(url);
    std::string_view forScheme;
    std::string_view forAll;
    for (const auto entry : pieces(settings.proxy, "; \t\r\n")) {
        const auto equals = entry.find('=');
        const auto separator = entry.find("://");
        if (equals != std::string_view::npos && equals < separator) {
            if (forScheme.empty() && asciiLower(entry.substr(0, equals)) == target.scheme) forScheme = entry.substr(equals + 1);
        } else if (forAll.empty()) {
            forAll = entry;
        }
    }
    const std::string_view chosen = forScheme.empty() ? forAll : forScheme;
    // The bypass list is only consulted once a proxy was found.
    if (chosen.empty() || bypasses(settings.bypass, target)) return {};
    return proxyForCurl(chosen);
}

std::vector<std::string> proxyVariablesFor(std::string_view url) {
    // A URL without "://" has an empty scheme and yields "_proxy".
    const std::string own = parseTarget(url).scheme + "_proxy";
    std::vector<std::string> names{own};
    // libcurl leaves out HTTP_PROXY: a web server's CGI sets it from a request header.
    if (own != "http_proxy") names.push_back(asciiUpper(own));
    names.emplace_back("all_proxy");
    names.emplace_back("ALL_PROXY");
    return names;
}

}  // namespace qvx
