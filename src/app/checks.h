#pragma once
#include <string>
#include <string_view>

#include "konnektor/QVX_Konnektor.h"
#include "util/json.h"

namespace qvx {

// The checks that the capture of the old Konnektor and the set-up of the new one both make; the
// error code says which phase a line comes from.

// Waits until the technician presses [ENTER].
void waitForEnter();

// The red warning for a user without SuperAdmin rights, then a wait for [ENTER]. An "umgebung"
// without "ROLE" counts as no SuperAdmin; without "USER" the user who logged in is named.
void warnWithoutSuperAdmin(const Json& umgebung, const std::string& loginUser, std::string_view code);

// The version check could not be made: the technician goes on with [ENTER] only when both
// Konnektoren have the same product version.
void reportVersionCheckNotPossible(std::string_view code);

// Only an explicit IS_PRODUCTIVE false marks the reference environment; a Konnektor that does not
// say counts as productive.
bool declaresReferenceEnvironment(const Json& umgebung);
// Sets the session's reference-environment flag when "umgebung" declares it (a flag once set stays).
void markReferenceEnvironment(Konnektor& konnektor, const Json& umgebung);

}  // namespace qvx
