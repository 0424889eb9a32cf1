#pragma once

namespace qvx::sim {

class AdminServer;
struct Scenario;

// Card terminal management: discovery, adding by IP address, correlation and the two-step pairing
// (perform/discover-cts, add-ct, correlate-ct, pair-ct, pair-ct-finishing). The bookkeeping keeps, under "pairing" by
// CTID, the last ACTION-ID handed out, the finishing attempts and the pairings that succeeded ("successes").
void addTerminalActions(AdminServer& admin, const Scenario& scenario);

}  // namespace qvx::sim
