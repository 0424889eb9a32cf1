#pragma once
#include <string>

#include "net/http_session.h"

namespace qvx {

// Why a request got no (complete) answer, in words for the technician (German): the name that could
// not be resolved, the connection that was refused or broke off (before or during the answer), the
// certificate that was not trusted, a proxy on the way that still asks for a login. Never the
// library's own (English) text.
std::string transferFailureReason(const TransportError& error);

// What follows the red line of a failed transfer when a proxy on the way still asks for a login
// (none was offered, or it took none of those offered): " Grund: Proxy verlangt Anmeldung (407)";
// empty otherwise. The proxy's 407 arrives as the answer itself for plain HTTP and as a refused
// tunnel for HTTPS.
std::string failureReason(const TransportError& error);
std::string failureReason(const HttpResponse& answer);

}  // namespace qvx
