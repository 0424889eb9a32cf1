#pragma once
#include <functional>

#include <nlohmann/json.hpp>

namespace qvx::sim {

class AnswerHold;
class FaultTable;
class Frontend;
class KonnektorState;
class StopSignal;

// What the control routes steer and look into. `stop` ends the answers held back by a delay, `hold` the one answer
// held back on purpose; `handshakes` gives the TLS handshakes so far by server name, shown in the state as
// "tls_handshakes"; `factory` is the Konnektor's state as it came from the scenario, to which a reset returns.
struct ControlTargets {
    KonnektorState& state;
    FaultTable& faults;
    StopSignal& stop;
    AnswerHold& hold;
    std::function<nlohmann::ordered_json()> handshakes;
    nlohmann::ordered_json factory;
};

// Routes under /__sim/ with which tests steer the simulator and look into it. They need no login and stay out of the
// journal, so a test's own bookkeeping never shows up as client traffic.
void addControlRoutes(Frontend& frontend, ControlTargets targets);

}  // namespace qvx::sim
