#pragma once
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "net/http_session.h"

namespace qvx {

// What one target of the routing test gave: its answer, or why there was none.
struct RoutingAnswer {
    std::string url;
    std::optional<HttpResponse> answer;
    std::optional<TransportError> failure;
};

// The routing test's requests (can this PC reach services of the TI?), made in the background from
// the moment the probe is made: they talk to the TI, not to the Konnektor, and so need not wait for
// the Konnektor's answers. The targets depend on the environment the Konnektor runs in.
class RoutingProbe {
public:
    explicit RoutingProbe(bool referenceEnvironment);
    RoutingProbe(const RoutingProbe&) = delete;
    RoutingProbe& operator=(const RoutingProbe&) = delete;
    // A probe whose answers were never taken is given up: a request still under way ends soon.
    ~RoutingProbe();

    bool referenceEnvironment() const { return referenceEnvironment_; }

    // Gives the probe up and returns once it has stopped: a request under way is ended, and none
    // leaves after this. Its answers are not to be taken any more.
    void abandon();

    // The answers in the order of the targets, once all are in; once only. Whatever else went
    // wrong in the background (Ctrl+C among it) comes out here.
    std::vector<RoutingAnswer> answers();

private:
    bool referenceEnvironment_;
    std::atomic<bool> abandoned_{false};
    std::future<std::vector<RoutingAnswer>> answers_;
};

}  // namespace qvx
