#include "platform/administrator_rights.h"

namespace qvx {

// There is no split of one user's rights here: a program has the rights its user has.
bool runsElevated() { return true; }

Access serviceControlAccess(const std::string&) { return Access::Unknown; }

Access folderWriteAccess(const std::filesystem::path&) { return Access::Unknown; }

}  // namespace qvx
