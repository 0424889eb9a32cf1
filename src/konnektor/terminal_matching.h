#pragma once
#include <vector>

#include "util/json.h"

namespace qvx {

// What became of one terminal of the snapshot on the new Konnektor.
struct TerminalMatch {
    enum class Kind {
        Found,      // `now` is the one new terminal that is this device
        Missing,    // the new Konnektor lists no terminal with its MAC address
        Ambiguous,  // no MAC address, or one that several snapshot terminals share and the new list
                    // cannot tell apart by IP address
    };
    const Json* saved;
    Kind kind;
    const Json* now = nullptr;
};

// Matches the snapshot's terminals with the new Konnektor's one to one, in the snapshot's order: by
// MAC address, and where several terminals of either list share one, by MAC and IP address together.
// A new terminal stands in for at most one snapshot terminal. Both lists hold complete entries only.
std::vector<TerminalMatch> matchTerminals(const Json& savedRows, const Json& newRows);

}  // namespace qvx
