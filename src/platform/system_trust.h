#pragma once
#include <string>
#include <vector>

namespace qvx {

// Whether the system itself trusts a TLS server's certificate chain for server authentication.
// `chain` holds DER encodings: the server's certificate first, then whatever else the server
// sent. On Windows the current user's chain engine builds the chain as the system's own programs
// do: intermediates from the "CA" store or from what the server sent, roots from "Root", third-
// party roots fetched when first needed; the SSL policy then decides, without a revocation check
// and without the host name, which the caller checks. Elsewhere the system keeps no chain engine
// of its own (OpenSSL's store serves there) and the answer is false.
bool systemTrustsServerChain(const std::vector<std::string>& chain);

}  // namespace qvx
