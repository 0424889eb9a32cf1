#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "multipart.h"

namespace qvx::sim {

class AnswerHold;
class FaultTable;
struct Fault;
class Journal;
class StopSignal;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request as the simulator's routes see it: the body as raw bytes, multipart parts in the order sent.
struct Exchange {
    std::string method;
    std::string path;
    std::string query;
    HeaderList headers;
    std::string body;
    std::optional<std::vector<MultipartPart>> parts;  // for multipart/form-data bodies that parse
    std::vector<std::string> captures;                // the route pattern's groups
    long connection = 0;                              // number of the TLS connection on its server; 0: plain
    std::vector<std::string> unappliedFields;         // from a fault: members a json-store leaves as they were
    long long seq = 0;                                // the journal's number for the request; 0 until journaled
    bool held = false;                                // the answer waits for the AnswerHold's release
    std::chrono::milliseconds faultDelay{0};          // an injected fault's delay, taken before the answer
    // What a route wants its journal entry to say besides the request (a replay: the traced request it was taken
    // for and how it differed); added as "note" when not null.
    mutable nlohmann::ordered_json note;

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> cookie(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    HeaderList headers;
    bool drop = false;                      // promise more body than is sent, then close the connection
    bool close = false;                     // close the connection before any answer
    std::optional<std::size_t> breakAfter;  // send the headers and this many bytes of the body, then close

    static Reply json(const nlohmann::ordered_json& value, int status = 200);
    static Reply html(std::string page, int status = 200);
};

struct Route {
    std::string method;
    std::regex pattern;  // matched against the whole path
    // Key into the fault table; empty when faults do not apply to this request.
    std::function<std::string(const Exchange&)> faultKey;
    std::function<Reply(const Exchange&)> handle;
    bool journaled = true;
};

// Sits between the HTTP library and the routes: gets at the raw request, lets an injected fault take the place of
// a route, journals the exchange and writes the reply. New services only add routes.
class Frontend {
public:
    // `name` tells in each journal entry ("server") which of the simulator's servers took the request.
    Frontend(httplib::Server& server, Journal& journal, FaultTable& faults, StopSignal& stop, std::string name = "admin");

    void add(Route route);

    // Holds back the answer to every journaled request until this long after the request came in, as a slow
    // network or device would: the simulator's own work on the request falls within the delay.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }

    // Lets `hold` pick one of the journaled requests whose answer then waits for its release.
    void setHold(AnswerHold* hold) { hold_ = hold; }

    // What a fault's "end_session" does: ends the sessions of the server's Konnektor (their requests then answered
    // with the login form when `loginPage`).
    void setSessionEnd(std::function<void(bool loginPage)> endSessions) { endSessions_ = std::move(endSessions); }

    // Hands every request the server receives to the routes added so far and later.
    void install();

private:
    void serve(const httplib::Request& req, httplib::Response& res, std::string body);
    Reply dispatch(Exchange& ex, bool& journaled);
    Reply applyFault(Exchange& ex, const Fault& fault, bool journaled);
    Reply late(Reply reply, std::chrono::milliseconds delay);
    Reply lateUntil(Reply reply, std::chrono::steady_clock::time_point deadline);
    void record(Exchange& ex, int status);

    httplib::Server& server_;
    Journal& journal_;
    FaultTable& faults_;
    StopSignal& stop_;
    std::string name_;
    std::vector<Route> routes_;
    std::chrono::milliseconds delay_{0};
    AnswerHold* hold_ = nullptr;
    std::function<void(bool)> endSessions_;
};

}  // namespace qvx::sim
