#pragma once

namespace qvx::sim {

class FaultTable;
class Frontend;
class KonnektorState;
class StopSignal;

// Routes under /__sim/ with which tests steer the simulator and look into it. They need no login and stay out of the
// journal, so a test's own bookkeeping never shows up as client traffic.
void addControlRoutes(Frontend& frontend, KonnektorState& state, FaultTable& faults, StopSignal& stop);

}  // namespace qvx::sim
