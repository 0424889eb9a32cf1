#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace qvx {

// Connects to host:port, completes a TLS handshake and returns the certificate the peer presented
// for itself, as PEM text. Nothing is validated: the point is to obtain the certificate, not to
// trust it. The host name is sent as SNI unless it is an IP address. Nothing when no connection
// or handshake comes about within `timeLimit` (resolving the name aside) or the peer shows no
// certificate. Throws Interrupted after Ctrl+C.
std::optional<std::string> fetchPeerCertificatePem(const std::string& host, const std::string& port,
                                                   std::chrono::milliseconds timeLimit = std::chrono::seconds(15));

}  // namespace qvx
