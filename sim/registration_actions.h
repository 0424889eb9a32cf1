#pragma once

namespace qvx::sim {

class AdminServer;
struct Scenario;

// Registration at the TI access service (perform/register, deregister), reflected in "registrationservice".
void addRegistrationActions(AdminServer& admin, const Scenario& scenario);

// The clock and the restart (perform/set-systemtime, reboot). The last time set and the number of restarts are
// kept in the bookkeeping under "system_time" and "reboots".
void addSystemActions(AdminServer& admin);

}  // namespace qvx::sim
