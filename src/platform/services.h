#pragma once
#include <string>
#include <vector>

namespace qvx {

// The installed services of the system, by name, in the order the system lists them.
// Throws std::runtime_error when the system cannot be asked.
std::vector<std::string> listServices();

// Stop and start a service by name. Whether the service manager succeeded is not reported: the
// caller goes on either way. Throws std::runtime_error only when the service manager's program
// cannot be started at all.
void stopService(const std::string& name);
void startService(const std::string& name);

}  // namespace qvx
