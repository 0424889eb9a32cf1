#pragma once
// The session's side of a record of its exchanges: for one transfer, what the HTTP library put on
// the wire and what came back, hop by hop, handed to the installed WireObserver at the end.
#include <curl/curl.h>

#include <memory>

#include "net/http_session.h"
#include "net/wire_observer.h"

namespace qvx {

class WireRecording {
public:
    // Listens to the handle for one transfer when an observer is installed; otherwise leaves it
    // quiet. Construct it just before the transfer starts.
    WireRecording(CURL* curl, ServerKind server);
    // A transfer that ended without answered() or failed() (a failure outside the library) is
    // reported as given up.
    ~WireRecording();
    WireRecording(const WireRecording&) = delete;
    WireRecording& operator=(const WireRecording&) = delete;

    void answered(const HttpResponse& response);
    void failed(const TransportError& error);
    void interrupted();  // Ctrl+C

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The body of a "Transfer-Encoding: chunked" answer without its framing; what does not parse is
// kept as it came.
std::string withoutChunkFraming(const std::string& raw);

}  // namespace qvx
