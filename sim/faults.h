#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// What to answer instead of the normal handling of a request, or, with keepAnswer, what to change about it.
struct Fault {
    int status = 200;
    std::string body;
    std::string contentType;
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers (e.g. Location, Set-Cookie)
    bool drop = false;                                         // headers promise more than is sent, then the connection closes
    bool close = false;                                        // the connection closes before any answer (HTTPS servers)
    std::optional<int> times;                                  // remaining uses; empty means the fault stays
    int skip = 0;                                              // matching requests still to let through untouched
    // The request is handled and answered as usual, only late (delay) or with members of a json-store left as they
    // were (unappliedFields).
    bool keepAnswer = false;
    std::vector<std::string> unappliedFields;
    // The request is handled as usual, but its answer breaks off after this many bytes of its body (the headers
    // promise all of it); implies keepAnswer.
    std::optional<std::size_t> breakAfter;
    // The administration's sessions end just before the request is handled, so that it finds its own ended (its
    // requests then answered 403, or with the login form); implies keepAnswer.
    bool endSession = false;
    bool endSessionWithLoginPage = false;
};

// The fault that `definition` describes for requests under `key`. Throws std::invalid_argument with a message naming
// the problem.
Fault parseFault(const std::string& key, const nlohmann::ordered_json& definition);

// Faults by key: "{family}/{entity}", "login" or "token". Shared by all request threads.
class FaultTable {
public:
    // {KEY: FAULT or null, ...}; null removes. Validates everything before changing anything.
    void merge(const nlohmann::ordered_json& patch);

    // The fault for this request, if any. A request that is skipped counts down "skip" and gets none; one that gets
    // the fault counts down "times", which drops the fault when used up.
    std::optional<Fault> take(const std::string& key);

private:
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

}  // namespace qvx::sim
