#pragma once

namespace qvx::sim {

class AdminServer;
class KonnektorState;
struct Scenario;

// What the Konnektor does with an inserted SMC-B on the administration's behalf: the client systems and workplaces
// that may use it for a Mandant (perform/get-input-cls, get-input-wps) and its PIN (status-pin, change-pin,
// unblock-pin). The PIN states live in the state's bookkeeping under "pin_status", by CARDHANDLE; "pin_changes" and
// "pin_unblocks" count the accepted change-pin and unblock-pin actions by CARDHANDLE.
void addSmcbActions(AdminServer& admin, KonnektorState& state, const Scenario& scenario);

}  // namespace qvx::sim
