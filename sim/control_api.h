#pragma once
#include <functional>

#include <nlohmann/json.hpp>

namespace qvx::sim {

class FaultTable;
class Frontend;
class KonnektorState;
class StopSignal;

// Routes under /__sim/ with which tests steer the simulator and look into it. They need no login and stay out of the
// journal, so a test's own bookkeeping never shows up as client traffic. `handshakes` gives the TLS handshakes so
// far by server name, shown in the state as "tls_handshakes"; `stop` ends the answers held back by a delay.
void addControlRoutes(Frontend& frontend, KonnektorState& state, FaultTable& faults, StopSignal& stop,
                      std::function<nlohmann::ordered_json()> handshakes);

}  // namespace qvx::sim
