/*
 * Records one curl transfer for the installed WireObserver by hooking the library's debug and
 * socket callbacks. Each outgoing header block opens a Hop, and later answer lines, sent data and
 * received data attach to the newest hop. CONNECT hops to a proxy are tracked but never reported.
 * The session ends the recording through answered(), failed(), interrupted() or the destructor.
 * finish() settles timing and failure on the hops, and report() hands the non-tunnel hops to the
 * observer at most once. Without an observer the constructor sets no callbacks, and every other
 * method returns at once.
 */
#include "net/wire_recording.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "net/transfer_failure.h"

namespace qvx {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One request on the wire and what came back to it.
struct Hop {
    // The record handed to the observer, filled piece by piece as the debug callback sees the
    // request and its answer.
    WireExchange exchange;
    // Monotonic start used for the hop's duration; exchange.sent holds the wall-clock time for the
    // record.
    SteadyClock::time_point started{};
    bool tunnel = false;   // a proxy's CONNECT: a way to the server, not an exchange with it
    bool interim = false;  // within a 1xx answer (100 Continue), which a final answer follows
};

// Strips any run of trailing CR and LF, so "Host: x\r\n" becomes "Host: x".
std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Splits at the first colon and drops leading blanks and tabs from the value. A line with no
// colon, or one that starts with a colon (such as the empty line ending a block), gives nothing.
std::optional<std::pair<std::string, std::string>> headerOf(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return std::make_pair(std::string(line.substr(0, colon)), std::string(value));
}

// A non-hex character gives -1, which ends the digit run in withoutChunkFraming.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Header names compare case-insensitively. 17 is the length of "transfer-encoding", so other names
// skip the lowering. The value is searched for a substring, so "gzip, chunked" counts.
bool isChunked(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.size() != 17) continue;
        std::string lower;
        for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "transfer-encoding" && value.find("chunked") != std::string::npos) return true;
    }
    return false;
}

// Order matters: a proxy status comes first, then codes that name their own cause. Only the rest
// are sorted by how far the exchange got. For example, CURLE_OPERATION_TIMEDOUT gives Unanswered
// once the request left, but NoConnection before that.
WireFailureKind kindOf(const TransportError& error, bool requestWentOut, bool answerBegan) {
    if (error.proxyStatus() != 0) return WireFailureKind::Proxy;
    switch (error.code()) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return WireFailureKind::Unresolved;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return WireFailureKind::Tls;
        case CURLE_ABORTED_BY_CALLBACK: return WireFailureKind::Abandoned;
        default: break;
    }
    if (answerBegan) return WireFailureKind::BrokenOff;
    if (requestWentOut) return WireFailureKind::Unanswered;
    if (error.code() == CURLE_COULDNT_CONNECT || error.code() == CURLE_OPERATION_TIMEDOUT) return WireFailureKind::NoConnection;
    return WireFailureKind::Other;
}

}  // namespace

// Per-transfer state that the callbacks reach through the user pointer; it sits behind a
// unique_ptr, so its address stays fixed while curl holds it.
struct WireRecording::State {
    CURL* curl = nullptr;
    ServerKind server = ServerKind::Unnamed;
    WireObserver* observer = nullptr;
    std::vector<Hop> hops;
    // Raised by onSocket for each connection socket; compared with connectionsSeen so that each
    // new connection is credited to the first request that goes out after it.
    long connectionsOpened = 0;
    long connectionsSeen = 0;  // as far as the hops so far account for them
    bool reported = false;

    // The hop that incoming lines and data belong to; nullptr until a first header block went out.
    Hop* current() { return hops.empty() ? nullptr : &hops.back(); }

    // Asks the handle for the URL at this moment, which after a redirect is the new hop's URL;
    // gives empty when the library gives none.
    std::string effectiveUrl() const {
        char* url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : "";
    }

    // Receives one request's whole header block. The first word of the first line is the method,
    // and every later line that parses as a header is kept.
    void requestGoesOut(std::string_view block) {
        Hop hop;
        hop.started = SteadyClock::now();
        hop.exchange.server = server;
        hop.exchange.sent = std::chrono::system_clock::now();
        bool first = true;
        while (!block.empty()) {
            const auto end = block.find('\n');
            const std::string_view line = withoutLineEnd(block.substr(0, end));
            // With no newline left, the rest is the last line and the loop ends after it.
            block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
            if (first) {
                first = false;
                hop.exchange.method = std::string(line.substr(0, line.find(' ')));
                hop.tunnel = hop.exchange.method == "CONNECT";
            } else if (const auto header = headerOf(line)) {
                hop.exchange.requestHeaders.push_back(*header);
            }
        }
        // A CONNECT hop takes no URL and leaves the connection count alone, so the request sent
        // through the tunnel is the one marked as being on a new connection.
        if (!hop.tunnel) {
            hop.exchange.url = effectiveUrl();
            // Example: one socket opened (opened 1, seen 0) gives true and seen becomes 1; the
            // next request on that connection finds 1 > 1 false.
            hop.exchange.newConnection = connectionsOpened > connectionsSeen;
            connectionsSeen = connectionsOpened;
        }
        hops.push_back(std::move(hop));
    }

    void answerLine(std::string_view raw) {
        Hop* hop = current();
        if (!hop || hop->tunnel) return;
        const std::string_view line = withoutLineEnd(raw);
        if (line.starts_with("HTTP/")) {
            const auto space = line.find(' ');
            // Reads the three characters after the first space, so "HTTP/1.1 200 OK" gives 200; a
            // status line without a space gives 0.
            const long status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            // The headers of a 1xx answer are skipped until the next status line, which resets
            // interim.
            hop->interim = status >= 100 && status < 200;
            if (!hop->interim) {
                hop->exchange.status = status;
                // A new final status line on the same hop starts its header list afresh, so no
                // earlier answer's headers are mixed in.
                hop->exchange.headers.clear();
            }
        } else if (!hop->interim) {
            if (const auto header = headerOf(line)) hop->exchange.headers.push_back(*header);
        }
    }

    void received(std::string_view data) {
        // Kept as it arrives, chunk framing included; the framing is removed only when the hop is
        // settled or failed.
        if (Hop* hop = current(); hop && !hop->tunnel) hop->exchange.body.append(data);
    }

    void sent(std::string_view data) {
        if (Hop* hop = current(); hop && !hop->tunnel) hop->exchange.requestBody.append(data);
    }

    // A failure before any request went out has no hop yet: one stands for the request as it was meant.
    Hop& lastHop() {
        for (auto it = hops.rbegin(); it != hops.rend(); ++it)
            if (!it->tunnel) return *it;
        Hop hop;
        hop.started = SteadyClock::now();
        hop.exchange.server = server;
        hop.exchange.sent = std::chrono::system_clock::now();
        hop.exchange.newConnection = true;
        char* method = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_METHOD, &method);
        hop.exchange.method = method ? method : "";
        hop.exchange.url = effectiveUrl();
        hops.push_back(std::move(hop));
        return hops.back();
    }

    // True once any non-tunnel header block was seen; a CONNECT alone means the request itself
    // never left.
    bool requestWentOut() const {
        for (const auto& hop : hops)
            if (!hop.tunnel) return true;
        return false;
    }

    // Every hop but the last: the library followed a redirect, or tried the request once more on a
    // new connection after the kept one closed without an answer.
    void settleEarlierHops(const Hop* last) {
        const auto now = SteadyClock::now();
        for (std::size_t i = 0; i < hops.size(); ++i) {
            Hop& hop = hops[i];
            if (hop.tunnel || &hop == last) continue;
            // An earlier hop lasts until the next hop starts, tunnel hops included. Example:
            // started at 0 ms, next at 120 ms, so took is 120 ms.
            const auto next = i + 1 < hops.size() ? hops[i + 1].started : now;
            hop.exchange.took = std::chrono::duration_cast<std::chrono::milliseconds>(next - hop.started);
            if (isChunked(hop.exchange.headers)) hop.exchange.body = withoutChunkFraming(hop.exchange.body);
            // A hop with no status got no answer before the next one began; it is recorded as
            // Unanswered with the wording for CURLE_GOT_NOTHING.
            if (!hop.exchange.status)
                hop.exchange.failure =
                    WireFailure{WireFailureKind::Unanswered, transferFailureReason(TransportError(CURLE_GOT_NOTHING, ""))};
        }
    }

    void report() {
        // reported stops a second report, such as the destructor running after answered() or
        // interrupted().
        if (reported || !observer) return;
        reported = true;
        for (const auto& hop : hops)
            if (!hop.tunnel) observer->exchanged(hop.exchange);
    }

    // Earlier hops are settled first, measured up to the hop after each; then the last hop is
    // timed up to now.
    void finish(Hop& last, std::optional<WireFailure> failure) {
        settleEarlierHops(&last);
        last.exchange.took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - last.started);
        last.exchange.failure = std::move(failure);
        report();
    }
};

namespace {

// Sends outgoing headers to requestGoesOut and incoming header lines to answerLine; data in either
// direction goes to the bodies, and every other info type is ignored.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* state = static_cast<WireRecording::State*>(user);
    const std::string_view text(data, size);
    switch (type) {
        case CURLINFO_HEADER_OUT: state->requestGoesOut(text); break;
        case CURLINFO_DATA_OUT: state->sent(text); break;
        case CURLINFO_HEADER_IN: state->answerLine(text); break;
        case CURLINFO_DATA_IN: state->received(text); break;
        default: break;
    }
    return 0;
}

int onSocket(void* user, curl_socket_t, curlsocktype purpose) {
    // Only sockets for the main connection (CURLSOCKTYPE_IPCXN) are counted, so newConnection
    // follows connections actually opened.
    if (purpose == CURLSOCKTYPE_IPCXN) ++static_cast<WireRecording::State*>(user)->connectionsOpened;
    return CURL_SOCKOPT_OK;
}

}  // namespace

// The observer is read once here: one installed later does not see this transfer, and one removed
// later still receives it.
WireRecording::WireRecording(CURL* curl, ServerKind server) : state_(std::make_unique<State>()) {
    state_->curl = curl;
    state_->server = server;
    state_->observer = wireObserver();
    if (!state_->observer) return;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, state_.get());
    // Verbose mode must be on, or the library never calls the debug function.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, onSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, state_.get());
}

WireRecording::~WireRecording() {
    if (!state_->observer) return;
    // The library speaks of a kept connection again when it closes it, long after this transfer.
    curl_easy_setopt(state_->curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(state_->curl, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(state_->curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(state_->curl, CURLOPT_SOCKOPTFUNCTION, nullptr);
    curl_easy_setopt(state_->curl, CURLOPT_SOCKOPTDATA, nullptr);
    // Reports only when a request actually left and nothing was reported yet.
    if (!state_->reported && state_->requestWentOut())
        state_->finish(state_->lastHop(), WireFailure{WireFailureKind::Abandoned, "Die Anfrage wurde abgebrochen"});
}

// The session's headers and body replace what the callbacks gathered, so the last hop shows the
// answer as the session handed it over.
void WireRecording::answered(const HttpResponse& response) {
    if (!state_->observer) return;
    Hop& last = state_->lastHop();
    last.exchange.status = response.status;
    last.exchange.headers = response.headers;
    last.exchange.body = response.body;
    state_->finish(last, std::nullopt);
}

void WireRecording::failed(const TransportError& error) {
    if (!state_->observer) return;
    // Read before lastHop, which may add a hop of its own and would then make it true.
    const bool wentOut = state_->requestWentOut();
    // Given up before it left: never on the wire.
    if (!wentOut && error.code() == CURLE_ABORTED_BY_CALLBACK) return;
    Hop& last = state_->lastHop();
    // The partial body is unframed here, because settleEarlierHops skips the last hop.
    if (isChunked(last.exchange.headers)) last.exchange.body = withoutChunkFraming(last.exchange.body);
    // An answer counts as begun only once a final status line was seen for this hop.
    const WireFailureKind kind = kindOf(error, wentOut, last.exchange.status.has_value());
    state_->finish(last, WireFailure{kind, transferFailureReason(error)});
}

void WireRecording::interrupted() {
    // Nothing is reported when the request never left.
    if (!state_->observer || !state_->requestWentOut()) return;
    state_->finish(state_->lastHop(), WireFailure{WireFailureKind::Abandoned, "Mit [Strg+C] abgebrochen"});
}

// Walks "size CRLF data CRLF" pieces. Example: "4\r\nWiki\r\n0\r\n\r\n" gives size 4 and appends
// "Wiki", then size 0 returns "Wiki".
std::string withoutChunkFraming(const std::string& raw) {
    std::string body;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const auto lineEnd = raw.find("\r\n", pos);
        if (lineEnd == std::string::npos) return raw;
        std::size_t size = 0;
        std::size_t digits = 0;
        // At most 15 hex digits are read, so size stays below 2^60; a chunk extension after the
        // digits simply ends the run.
        for (std::size_t i = pos; i < lineEnd && digits < 15; ++i, ++digits) {
            const int digit = hexDigit(raw[i]);
            if (digit < 0) break;
            size = size * 16 + static_cast<std::size_t>(digit);
        }
        // A line that does not start with a hex digit is not chunk framing, so the text is
        // returned as it came.
        if (digits == 0) return raw;
        if (size == 0) return body;
        const std::size_t dataAt = lineEnd + 2;
        if (dataAt + size > raw.size()) {  // broken off within a chunk
            // What arrived of the cut chunk is kept, and no further pieces are looked for.
            body.append(raw, dataAt, std::string::npos);
            return body;
        }
        body.append(raw, dataAt, size);
        // Steps over the two bytes after the data without checking that they are CRLF.
        pos = dataAt + size + 2;
    }
    return body;
}

}  // namespace qvx
