#pragma once
#include <optional>
#include <string>

#include "konnektor/session.h"
#include "util/json.h"

namespace qvx {

// A captured "umgebung" as it is: without ROLE the user counts as no SuperAdmin; without USER the
// user who logged in (`loginUser`) is named.
UmgebungCheck checkUmgebung(const Json& umgebung, const std::string& loginUser);
bool declaresReferenceEnvironment(const Json& umgebung);
// Whether a record read from a Konnektor says that it runs in the reference environment.
bool recordDeclaresReferenceEnvironment(const KonnektorInfo& record);

}  // namespace qvx
