#pragma once

namespace qvx {

enum class ProtocolNews { Created, Extended };

// Says in green that the protocol was written ("erstellt") or added to ("ergänzt") and opens it
// with the application the system associates with it; where that fails, says in yellow that the
// technician should open it.
void announceProtocol(ProtocolNews news);

}  // namespace qvx
