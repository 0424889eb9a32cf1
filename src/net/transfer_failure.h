#pragma once
#include <string>

#include "net/http_session.h"

namespace qvx {

// Why a request got no answer, in words for the technician (German): the name that could not be
// resolved, the connection that was refused or broke off, the certificate that was not trusted.
std::string transferFailureReason(const TransportError& error);

}  // namespace qvx
