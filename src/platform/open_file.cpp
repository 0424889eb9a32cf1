/*
 * Decides whether a configured opener value means opening nothing.
 */
#include "platform/open_file.h"

namespace qvx {

bool openingDeclined(const std::string& configured) { return configured.empty() || configured == "-"; }

}  // namespace qvx
