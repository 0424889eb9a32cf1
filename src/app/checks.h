#pragma once
#include <string>
#include <string_view>

namespace qvx {

// The warnings that the capture of the old Konnektor and the set-up of the new one both give; the
// error code says which phase a line comes from. What they warn of, konnektor/ decides
// (konnektor/umgebung.h, konnektor/product_version.h).

// Waits until the technician presses [ENTER].
void waitForEnter();

// The red warning for a user without SuperAdmin rights, naming `user`, then a wait for [ENTER].
void warnWithoutSuperAdmin(const std::string& user, std::string_view code);

// The version check could not be made: the technician goes on with [ENTER] only when both
// Konnektoren have the same product version.
void reportVersionCheckNotPossible(std::string_view code);

// The new Konnektor's product version rules the swap out (F202).
void reportVersionMismatch(long long newVersion, long long oldVersion);

}  // namespace qvx
