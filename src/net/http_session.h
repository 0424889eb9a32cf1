#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/wire_observer.h"

namespace qvx {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    HeaderList headers;  // of the final answer, in the order received
    std::string body;    // raw bytes
};

// A request that got no (complete) answer: refused, reset, unresolvable, TLS failure, time-out, an
// answer that broke off. A time-out is the library's own time limit, or a request that went out and
// lost its connection before any answer began, as when the peer vanished and left the keep-alive
// probes unanswered.
class TransportError : public std::runtime_error {
public:
    TransportError(int curlCode, const std::string& message, long proxyStatus = 0, bool answerBegan = false,
                   bool leftUnanswered = false);
    int code() const { return code_; }
    // The library's own time limit, or a request left unanswered.
    bool timedOut() const;
    // The request went out on a standing connection, and the connection was lost before any answer
    // began: the peer left it unanswered.
    bool leftUnanswered() const { return leftUnanswered_; }
    // The answer had begun (a status line came) when the transfer failed: it broke off half-way.
    bool answerBegan() const { return answerBegan_; }
    // The status with which a proxy refused the tunnel to an HTTPS server (407: it asks for a
    // login); 0 when no proxy answered so.
    long proxyStatus() const { return proxyStatus_; }

private:
    int code_;
    long proxyStatus_;
    bool answerBegan_;
    bool leftUnanswered_;
};

struct TransferLimits {
    // Limit for establishing the connection and for each wait for data; none means wait as long
    // as the transport does.
    std::optional<std::chrono::seconds> connectAndStall;
};

// TCP keep-alive on the session's connections: the first probe after `idle` without traffic, then
// one every `interval`. A peer that still runs answers the probes however long its answer takes;
// one that was switched off or cut off does not, and the system then ends the connection, which
// counts as the transport's time-out (TransportError::timedOut).
struct TcpKeepAlive {
    std::chrono::seconds idle{};
    std::chrono::seconds interval{};
};

struct SessionOptions {
    bool verifyPeer = true;                   // validate the server's certificate
    bool useProxy = true;                     // honour the proxy settings of the environment, else the system's
    std::string caFile;                       // CA bundle for verification; empty: the system's trust (serverTrustFor)
    std::optional<TcpKeepAlive> keepAlive{};  // none: the system's defaults (usually no probes)
    // Set from another thread, it ends a transfer under way within a second or so, as a failure
    // of the transport, and keeps a request that has not left yet from leaving: for requests made
    // in the background that their starter may give up.
    const std::atomic<bool>* abandoned = nullptr;
    ServerKind server = ServerKind::Unnamed;  // whom the session talks to, as a record of the exchanges names it
};

// Whose word decides whether a server's certificate is trusted.
enum class ServerTrust {
    NotChecked,   // the Konnektor and the routing test: certificates are not validated
    CaFile,       // the CA file of the options, alone
    SystemChain,  // the system builds and checks the chain itself (systemTrustsServerChain)
    SystemStore,  // OpenSSL's default store, which the system fills
};

// The trust for a session with `options`, where the system does (`systemBuildsChains`, Windows)
// or does not build certificate chains of its own. A CA file, once named, decides alone.
ServerTrust serverTrustFor(const SessionOptions& options, bool systemBuildsChains);

struct MultipartFile {
    std::string fieldName;
    std::string fileName;
    std::string content;
};

// One HTTP(S) session: one connection kept alive between requests, a cookie store, redirects
// followed as a browser does (POST turns into GET on 301, 302 and 303). Ctrl+C aborts a transfer.
class HttpSession {
public:
    explicit HttpSession(SessionOptions options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // `headers` are added to the request (an empty value is sent as an empty header). Names in
    // `suppressed` keep the library from sending its own header of that name (e.g. the
    // Content-Type it would add to every POST body).
    HttpResponse get(const std::string& url, const HeaderList& headers = {}, TransferLimits limits = {});
    HttpResponse post(const std::string& url, const std::string& body, const HeaderList& headers = {}, TransferLimits limits = {},
                      const std::vector<std::string>& suppressed = {});
    HttpResponse postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                          TransferLimits limits = {});
    HttpResponse postMultipart(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                               const MultipartFile& file, const HeaderList& headers = {}, TransferLimits limits = {},
                               const std::vector<std::string>& suppressed = {});

    // While a request of this session takes longer than a second, a console line shows the
    // label, the time waited and the bytes moved; empty: no such line.
    void setProgressLabel(std::string label);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// application/x-www-form-urlencoded: letters, digits and "_.-~" as is, blank as "+", the rest %XX.
std::string formUrlEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qvx
