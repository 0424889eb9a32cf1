#pragma once
#include <cstddef>
#include <string>

#include "konnektor/terminal_ids.h"
#include "util/json.h"

namespace qvx::bench {

// An information model shaped like a Konnektor's (Mandanten, client systems, workplaces, card terminals,
// SMC-Bs and the assignment lists between them) with `terminals` card terminals, grown by workplaces and
// their assignments until its compact JSON text holds at least `bytes` bytes.
Json generateInfomodell(std::size_t bytes, int terminals);

// The terminal IDs a new Konnektor gives the same terminals: every old ID moves to the next one, so
// that renumbered terminals swap IDs among themselves.
TerminalIdMap generateTerminalIdMap(int terminals);

// "CT_ID_0007" for 7.
std::string terminalId(int number);

}  // namespace qvx::bench
