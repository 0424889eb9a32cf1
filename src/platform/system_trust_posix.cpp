/*
 * Answers that the system does not vouch for any server chain here.
 */
#include "platform/system_trust.h"

namespace qvx {

bool systemTrustsServerChain(const std::vector<std::string>&) { return false; }

}  // namespace qvx
