#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace qvx {

using TerminalIdMap = std::map<std::string, std::string>;

// A member that the remapping left out: its name `original` became `name`, which an earlier member
// of the same object already carries.
struct RepeatedName {
    std::string original;
    std::string name;
};

// The information model with every reference to an old terminal ID replaced by its new ID: a text
// value, or a member name, that equals an old ID exactly. All replacements take effect at once, so
// two terminals that swap their IDs both end right; texts that merely contain an ID stay as they
// are. Member order is kept. One pass over the model.
//
// Two members of one object never collapse into one: when a member's new name is already taken in
// its object (two old IDs mapped to one new ID, or an ID mapped onto a name the object has), the
// first member keeps the name and the later one is left out and listed in `repeated`.
Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew, std::vector<RepeatedName>* repeated = nullptr);

// The fields every terminal entry names ("CTID", "IP_ADRESS", "MAC_ADRESS", "CORRELATION"); the
// first one an entry lacks, or nothing. An entry that is no map lacks the first.
std::optional<std::string> missingTerminalField(const Json& row);

// The "rows" of a terminal list when it has them and every entry is complete, else nothing.
std::optional<Json> completeTerminalRows(const Json& cardterminals);

// The host names of the terminals a terminal list holds; rows without one have nothing to check.
Json terminalHostnames(const Json& cardterminals);

// Which ID each old terminal ends with: the new ID of the terminal with the same MAC address (the
// first in the new list), else its old ID. Old terminals that share a MAC address cannot be told
// apart; they all end with one ID, the new one or else the last of their old ones. Both lists hold
// complete entries only.
TerminalIdMap newIdsByOldId(const Json& oldRows, const Json& newRows);

}  // namespace qvx
