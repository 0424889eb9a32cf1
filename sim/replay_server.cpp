/*
 * Serves a trace back: every listener's catch-all routes hand requests to answer, which works
 * under one mutex. answer lets take pick the traced exchange, checks it with requestDifferences,
 * records differences or unknown requests and builds the reply with replyOf. Per-server cursors in
 * next_ move forward as exchanges are taken. report and findings read the same state under the
 * same mutex to list differences, unknown requests and traced requests never reached. Connection
 * ids seen per listener tell fresh connections from kept ones, and that decides how unanswered
 * first tries and their second tries are matched up.
 */
#include "replay_server.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>

#include "encoding.h"
#include "replay_compare.h"

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

// The form in which a trace hides a token inside a header value; replyOf swaps the hidden part
// after it for token_, so the client receives a token it can use.
constexpr std::string_view kTokenMarker = "X-TOKEN=";

// Framing the library sets itself for the body it sends, and the content type, which goes its own way.
bool setByTheServer(const std::string& name) {
    for (const char* n : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Content-Type"})
        if (iequals(name, n)) return true;
    return false;
}

// Replaces every occurrence, resuming the search after the inserted text so that text is never
// searched again; e.g. "a" to "aa" in "ab" gives "aab", not an endless loop.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The request target as the trace records it, e.g. path "/x" with query "a=1" gives "/x?a=1".
std::string pathOf(const Exchange& ex) { return ex.query.empty() ? ex.path : ex.path + "?" + ex.query; }

// Method must be equal; path and query are matched with the traced target as a pattern, so hidden
// parts and date or time forms still match. Bodies are left to requestDifferences.
bool sameRequest(const TracedExchange& traced, const Exchange& ex) {
    return traced.method == ex.method && matchesTraced(traced.target, pathOf(ex));
}

}  // namespace

ReplayServer::ReplayServer(TraceBook book) : book_(std::move(book)), token_(randomHex(8, true)) {}

void ReplayServer::addRoutes(Frontend& frontend, std::vector<std::string> servers) {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        // Each handler holds its own copy of the server names, so the list outlives this call.
        frontend.add({method, std::regex(".*"), nullptr, [this, servers](const Exchange& ex) { return answer(ex, servers); }});
    }
}

void ReplayServer::addReportRoute(Frontend& frontend) {
    frontend.add({"GET", std::regex("/__sim/replay"), nullptr, [this](const Exchange&) { return Reply::json(report()); }, false});
}

// Returns the exchange to answer and puts its trace server in `server`. A first pass looks at each
// server in listener order and takes the head if it matches, else the entry after an abandoned
// head (advancing past that head here). A second pass takes the head of the first server with
// anything left, even if it does not match, so the mismatch shows up as a difference. Only nullptr
// when every server's list is used up. Advancing past the entry taken is left to answer.
const TracedExchange* ReplayServer::take(const Exchange& ex, const std::vector<std::string>& servers, std::string& server) {
    const auto nextOf = [this](const std::string& s) -> const TracedExchange* {
        const auto it = book_.byServer.find(s);
        // next_[s] creates a cursor of 0 for a server not yet seen, which is the start of its
        // list.
        if (it == book_.byServer.end() || next_[s] >= it->second.size()) return nullptr;
        return &it->second[next_[s]];
    };
    // A request the traced client gave up on may not go out this time: the next one is taken for it.
    const auto afterGivenUp = [&](const std::string& s) -> const TracedExchange* {
        const TracedExchange* head = nextOf(s);
        if (!head || head->failure != "abandoned") return nullptr;
        const auto& list = book_.byServer[s];
        // E.g. cursor at 3 with entry 3 abandoned and entry 4 matching: take moves the cursor to 4
        // and answer's increment then moves it to 5.
        return next_[s] + 1 < list.size() ? &list[next_[s] + 1] : nullptr;
    };
    for (const auto& s : servers) {
        if (const auto* head = nextOf(s); head && sameRequest(*head, ex)) {
            server = s;
            return head;
        }
        if (const auto* after = afterGivenUp(s); after && sameRequest(*after, ex)) {
            ++next_[s];
            server = s;
            return after;
        }
    }
    for (const auto& s : servers) {
        if (const auto* head = nextOf(s)) {
            server = s;
            return head;
        }
    }
    return nullptr;
}

Reply ReplayServer::answer(const Exchange& ex, const std::vector<std::string>& servers) {
    // One mutex serialises the handlers of every listener, so cursors, counters and lists stay
    // consistent across concurrent connections.
    std::lock_guard lock(mutex_);
    const long long number = ++requests_;
    // The first name stands for the listener, e.g. "admin" for {"admin", "routing"}.
    const std::string& listener = servers.front();
    // A connection id of 0 never counts as fresh; any other id is fresh only the first time this
    // listener sees it.
    const bool freshConnection = ex.connection != 0 && seenConnections_[listener].insert(ex.connection).second;
    // A client library tries a request once more on a new connection when a kept one closed under it without an
    // answer. Whether the first try went on a kept connection depends on how long the client was idle, so the trace
    // may hold a second try that does not come now, or lack one that does.
    const auto unanswered = std::exchange(unansweredOnKept_[listener], nullptr);
    if (unanswered && freshConnection && sameRequest(*unanswered, ex)) {
        ex.note = {{"trace_line", unanswered->line}, {"second_try", true}};
        // The second try gets the same answer again; no cursor moves and no body is compared.
        return replyOf(*unanswered, ex, false);
    }
    std::string server;
    const TracedExchange* traced = take(ex, servers, server);
    if (!traced) {
        std::fprintf(stderr, "konnektor-sim: replay: request %lld is not in the trace: %s %s\n", number, ex.method.c_str(),
                     pathOf(ex).c_str());
        notInTrace_.push_back({{"request", number}, {"server", servers.front()}, {"method", ex.method}, {"path", pathOf(ex)}});
        ex.note = {{"not_in_trace", true}};
        // Cursors stay put, so later requests can still match the traced ones.
        return Reply::html("<html><body><h1>500 konnektor-sim: this request is not in the trace</h1></body></html>", 500);
    }
    // index is the entry taken; the cursor now points past it.
    std::size_t index = next_[server]++;
    const auto& list = book_.byServer[server];
    // The trace records a second try as the next entry, on a new connection, with the same method,
    // target and request body.
    const bool tracedSecondTry = index + 1 < list.size() && list[index + 1].newConnection &&
                                 list[index + 1].method == traced->method && list[index + 1].target == traced->target &&
                                 list[index + 1].request == traced->request;
    // Two cases. A first try traced on a kept connection and followed by a traced second try, but
    // arriving now on a fresh connection, uses up the second-try entry too and is answered with
    // it. A try on a kept connection with no traced second try is remembered, so a second try that
    // still comes is answered the same way.
    if (traced->failure == "unanswered") {
        if (!traced->newConnection && freshConnection && tracedSecondTry) {
            traced = &list[++index];  // the first try comes on a new connection at once: no second one will follow
            ++next_[server];
        } else if (!freshConnection && !tracedSecondTry) {
            unansweredOnKept_[listener] = traced;
        }
    }
    const auto differences = requestDifferences(*traced, ex);
    ex.note = {{"trace_line", traced->line}};
    if (!differences.empty()) {
        for (const auto& d : differences)
            std::fprintf(stderr, "konnektor-sim: replay: request %lld (%s %s) differs from trace line %zu: %s\n", number,
                         ex.method.c_str(), pathOf(ex).c_str(), traced->line, d.c_str());
        differences_.push_back({{"request", number},
                                {"server", server},
                                {"trace_line", traced->line},
                                {"method", ex.method},
                                {"path", pathOf(ex)},
                                {"what", differences}});
        ex.note["differences"] = differences;
    }
    // The traced client came back on a new connection: this answer tells it to let the kept one go.
    const bool closeAfter = index + 1 < list.size() && list[index + 1].newConnection;
    return replyOf(*traced, ex, closeAfter);
}

Reply ReplayServer::replyOf(const TracedExchange& traced, const Exchange& ex, bool closeAfter) const {
    Reply reply;
    // Only "broken_off" gets its traced status and body here (with drop set below); every other
    // failure is answered with nothing.
    if (traced.failure && *traced.failure != "broken_off") {
        // Refused, unresolved, untrusted: a listening server cannot refuse a connection it already took, so every
        // failure without an answer is replayed as a request taken and left without one.
        reply.close = true;
        if (!ex.connection) reply.drop = true;  // plain HTTP cannot be closed under the request: an answer broken off
        return reply;
    }
    // A traced exchange without a status is answered 200.
    reply.status = traced.status.value_or(200);
    reply.body = traced.body;
    reply.drop = traced.failure.has_value();
    for (const auto& [name, value] : traced.headers) {
        if (iequals(name, "Content-Type")) {
            reply.contentType = value;
            continue;
        }
        if (setByTheServer(name)) continue;
        // The order matters. First, a whole hidden X-TOKEN value becomes token_. Next, "X-TOKEN="
        // followed by the hidden marker inside a value gets token_. Last, any hidden marker still
        // left becomes the bare word. E.g. "a=1; X-TOKEN=(verborgen)" gives "a=1; X-TOKEN="
        // followed by token_.
        std::string v = iequals(name, "X-TOKEN") && value == kHidden ? token_ : value;
        v = replaced(v, std::string(kTokenMarker) + std::string(kHidden), std::string(kTokenMarker) + token_);
        v = replaced(v, kHidden, "verborgen");
        // A redirect to the traced server leads to this one.
        if (iequals(name, "Location") && !traced.origin.empty() && v.starts_with(traced.origin)) {
            const auto host = ex.header("Host");
            if (host) v = traced.origin.substr(0, traced.origin.find("://") + 3) + *host + v.substr(traced.origin.size());
        }
        reply.headers.emplace_back(name, v);
    }
    if (closeAfter) reply.headers.emplace_back("Connection", "close");
    return reply;
}

json ReplayServer::report() const {
    // findings reaches the state only through this call, so the mutex is taken once per findings
    // call.
    std::lock_guard lock(mutex_);
    json neverAsked = json::array();
    for (const auto& [server, list] : book_.byServer) {
        const auto it = next_.find(server);
        // next_.find, unlike operator[], adds no cursor; a server never asked for is listed from
        // its first entry.
        for (std::size_t i = it == next_.end() ? 0 : it->second; i < list.size(); ++i) {
            if (list[i].failure == "abandoned") continue;
            neverAsked.push_back(
                {{"server", server}, {"trace_line", list[i].line}, {"method", list[i].method}, {"path", list[i].target}});
        }
    }
    json damaged = json::array();
    for (const auto n : book_.damagedLines) damaged.push_back(n);
    return {{"requests", requests_},
            {"differences", differences_},
            {"not_in_trace", notInTrace_},
            {"never_asked", neverAsked},
            {"damaged_lines", damaged}};
}

// Differences and requests not in the trace are merged and stable-sorted by request number, so
// they read in arrival order. Requests never asked for follow, server by server. Damaged lines
// stay out of the findings.
std::vector<std::string> ReplayServer::findings() const {
    const json r = report();
    std::vector<std::pair<long long, std::string>> byRequest;
    for (const auto& d : r["differences"]) {
        std::string what;
        // The differences of one request are joined with "; ".
        for (const auto& w : d["what"]) what += (what.empty() ? "" : "; ") + w.get<std::string>();
        byRequest.emplace_back(d["request"].get<long long>(),
                               "request " + std::to_string(d["request"].get<long long>()) + " to " +
                                   d["server"].get<std::string>() + " (" + d["method"].get<std::string>() + " " +
                                   d["path"].get<std::string>() + ") differs from trace line " +
                                   std::to_string(d["trace_line"].get<std::size_t>()) + ": " + what);
    }
    for (const auto& u : r["not_in_trace"])
        byRequest.emplace_back(u["request"].get<long long>(), "request " + std::to_string(u["request"].get<long long>()) +
                                                                  " is not in the trace: " + u["method"].get<std::string>() +
                                                                  " " + u["path"].get<std::string>());
    std::stable_sort(byRequest.begin(), byRequest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [n, text] : byRequest) out.push_back(std::move(text));
    for (const auto& n : r["never_asked"])
        out.push_back("trace line " + std::to_string(n["trace_line"].get<std::size_t>()) +
                      " was never asked for: " + n["method"].get<std::string>() + " " + n["path"].get<std::string>() + " (" +
                      n["server"].get<std::string>() + ")");
    return out;
}

}  // namespace qvx::sim
