#pragma once
#include <string>
#include <unordered_map>

#include "util/json.h"

namespace qvx {

using TerminalIdMap = std::unordered_map<std::string, std::string>;

// The information model with every reference to an old terminal ID replaced by its new ID: a text
// value, or a member name, that equals an old ID exactly. All replacements take effect at once, so
// two terminals that swap their IDs both end right; texts that merely contain an ID stay as they
// are. Member order is kept. One pass over the model.
Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew);

}  // namespace qvx
