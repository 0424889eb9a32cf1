#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_frontend.h"
#include "trace_book.h"

namespace qvx::sim {

// Answers the requests of a trace as its servers did: per server in the order they came, each with the traced
// status, headers and body, or the same kind of transport failure; with a stand-in of valid form where the trace
// hides a secret in a header ("X-TOKEN=(verborgen)" gives a token the client can take). Keeps count of every request
// that differed from the trace, every one the trace did not have (answered 500 and named on stderr at once) and every
// traced one that never came.
class ReplayServer {
public:
    explicit ReplayServer(TraceBook book);

    // The catch-all routes of one listener that takes the requests of `servers` (names as the trace has them, e.g.
    // {"admin", "routing"}): a request is taken for the first of them whose next traced request it matches (method and
    // path), else for the first that has any left.
    void addRoutes(Frontend& frontend, std::vector<std::string> servers);

    // GET /__sim/replay: report(), never journaled. Add it before the catch-all routes.
    void addReportRoute(Frontend& frontend);

    // {"requests": n, "differences": [...], "not_in_trace": [...], "never_asked": [...], "damaged_lines": [...]}, each
    // difference with the request's number (from 1, in the order they came), server, trace line, method, path and what
    // differed; traced requests that a client gave up on itself ("abandoned") are never missed.
    nlohmann::ordered_json report() const;
    // The report in lines for a person, the first difference first; empty when the replay went as traced.
    std::vector<std::string> findings() const;

private:
    Reply answer(const Exchange& ex, const std::vector<std::string>& servers);
    const TracedExchange* take(const Exchange& ex, const std::vector<std::string>& servers, std::string& server);
    Reply replyOf(const TracedExchange& traced, const Exchange& ex, bool closeAfter) const;

    mutable std::mutex mutex_;
    TraceBook book_;
    std::map<std::string, std::size_t> next_;  // per server: the traced request that comes next
    long long requests_ = 0;
    nlohmann::ordered_json differences_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json notInTrace_ = nlohmann::ordered_json::array();
    std::string token_;                                      // the stand-in for a hidden X-TOKEN
    std::map<std::string, std::set<long>> seenConnections_;  // per listener: the TLS connections seen so far
    // Per listener: a traced request whose try on a kept connection went unanswered and after which the trace holds no
    // second try; a second try that comes all the same gets the same.
    std::map<std::string, const TracedExchange*> unansweredOnKept_;
};

}  // namespace qvx::sim
