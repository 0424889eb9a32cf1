#pragma once

namespace qvx::sim {

class AdminServer;
class KonnektorState;
struct Scenario;

// Registration at the TI access service (perform/register, deregister), reflected in "registrationservice". The
// bookkeeping counts the accepted ones under "registrations" and "deregistrations".
void addRegistrationActions(AdminServer& admin, KonnektorState& state, const Scenario& scenario);

// The clock and the restart (perform/set-systemtime, reboot). The last time set and the number of restarts are
// kept in the bookkeeping under "system_time" and "reboots".
void addSystemActions(AdminServer& admin);

}  // namespace qvx::sim
