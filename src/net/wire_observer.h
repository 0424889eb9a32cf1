#pragma once
// What a record of the program's exchanges learns from the HTTP sessions: every request as it went
// on the wire (each hop of a redirect on its own), and what came back, or how it failed.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvx {

// Whom a session talks to, as a record of its exchanges names it.
enum class ServerKind {
    Unnamed,
    Konnektor,           // the web administration
    CertificateService,  // the Konnektor's SOAP certificate service
    Download,            // the public trust-list servers
    RoutingTarget,       // the TI services the routing test probes
};

// How a request ended without a (whole) answer.
enum class WireFailureKind {
    NoConnection,  // no connection came about (refused, no route, timed out while connecting)
    Unresolved,    // the server's name (or the proxy's) did not resolve
    Tls,           // the TLS handshake failed, or the server's certificate was not trusted
    Proxy,         // a proxy on the way refused the tunnel (status in the reason)
    Unanswered,    // the request went out and no answer began: closed without a word, or timed out
    BrokenOff,     // an answer began and broke off before it was complete
    Abandoned,     // given up by the program itself: Ctrl+C, or a background request given up
    Other,
};

struct WireFailure {
    WireFailureKind kind = WireFailureKind::Other;
    std::string reason;  // in the technician's words (German), as the program would give it
};

struct WireExchange {
    ServerKind server = ServerKind::Unnamed;
    std::chrono::system_clock::time_point sent{};
    std::chrono::milliseconds took{0};
    bool newConnection = false;  // the request went on a connection made for it (not one kept from before)
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> requestHeaders;  // as sent, without the request line
    std::string requestBody;                                          // as sent (a multipart form with its boundaries)
    std::optional<long> status;                                       // none when no answer began
    std::vector<std::pair<std::string, std::string>> headers;         // of this hop's answer
    std::string body;                                                 // as far as it came, without transfer framing
    std::optional<WireFailure> failure;
};

// Receives every exchange of every session while it is installed; called on the thread that made
// the request (the routing probe has its own), so it must take calls from several threads at once.
class WireObserver {
public:
    virtual ~WireObserver() = default;
    virtual void exchanged(const WireExchange& exchange) = 0;
};

// Installs the observer for the whole process (nullptr: none). The observer must outlive every
// request that starts while it is installed.
void observeWire(WireObserver* observer);
WireObserver* wireObserver();

}  // namespace qvx
