#pragma once
#include <string>

#include "net/http_session.h"

namespace qvx {

// What follows the red line of a failed transfer, so that the technician sees why it failed:
// " Grund: Proxy verlangt Anmeldung (407)" when a proxy on the way still asks for a login (none
// was offered, or it took none of those offered); empty when the failure has no cause to name
// here. The proxy's 407 arrives as the answer itself for plain HTTP and as a refused tunnel for
// HTTPS.
std::string failureReason(const TransportError& error);
std::string failureReason(const HttpResponse& answer);

}  // namespace qvx
