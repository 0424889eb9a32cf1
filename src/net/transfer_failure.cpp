#include "net/transfer_failure.h"

namespace qvx {
namespace {

constexpr long kProxyAuthenticationRequired = 407;

std::string reasonForStatus(long status) {
    if (status == kProxyAuthenticationRequired) return " Grund: Proxy verlangt Anmeldung (407)";
    return "";
}

}  // namespace

std::string failureReason(const TransportError& error) { return reasonForStatus(error.proxyStatus()); }

std::string failureReason(const HttpResponse& answer) { return reasonForStatus(answer.status); }

}  // namespace qvx
