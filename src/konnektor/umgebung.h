#pragma once
#include <optional>
#include <string>

#include "konnektor/QVX_Konnektor.h"
#include "util/json.h"

namespace qvx {

// What "umgebung" says about the session: whether the user logged in is a SuperAdmin (who alone
// can make every setting), whom a warning names, and whether the Konnektor runs in the reference
// environment. Only an explicit IS_PRODUCTIVE false marks that; a Konnektor that does not say
// counts as productive.
struct UmgebungCheck {
    bool superAdmin = false;
    std::string user;
    bool referenceEnvironment = false;
};

// A captured "umgebung" as it is: without ROLE the user counts as no SuperAdmin; without USER the
// user who logged in (`loginUser`) is named.
UmgebungCheck checkUmgebung(const Json& umgebung, const std::string& loginUser);
bool declaresReferenceEnvironment(const Json& umgebung);

// A fresh read of "umgebung": the role only when the answer holds ROLE, the environment only when
// it holds IS_PRODUCTIVE; a missing field is named in red and then decides nothing.
std::optional<UmgebungCheck> roleIn(const EndpointRead& umgebung, const std::string& loginUser);
bool referenceEnvironmentIn(const EndpointRead& umgebung);

}  // namespace qvx
