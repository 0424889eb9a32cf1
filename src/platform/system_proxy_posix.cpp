/*
 * Answers that the system holds no proxy settings, whatever the URL.
 */
#include "platform/system_proxy.h"

namespace qvx {

std::optional<ProxySettings> systemProxySettings(const std::string&) { return std::nullopt; }

}  // namespace qvx
