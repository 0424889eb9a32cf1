// The user's role and the environment, as a Konnektor's "umgebung" gives them.
#include "konnektor/umgebung.h"

#include "konnektor/endpoints.h"
#include "konnektor/required_data.h"
#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

// Member names read from the "umgebung" answer, and the ROLE value that marks a SuperAdmin; the
// comparison is exact, so "superadmin" does not count.
constexpr const char* kSuperAdmin = "SuperAdmin";
constexpr const char* kUser = "USER";
constexpr const char* kIsProductive = "IS_PRODUCTIVE";

}  // namespace

UmgebungCheck checkUmgebung(const Json& umgebung, const std::string& loginUser) {
    const Json* role = findMember(umgebung, field::role);
    const Json* user = findMember(umgebung, kUser);
    return {.superAdmin = role && *role == kSuperAdmin,
            .user = user ? displayText(*user) : loginUser,
            .referenceEnvironment = declaresReferenceEnvironment(umgebung)};
}

// Only a boolean false counts: a missing IS_PRODUCTIVE, true, or the text "false" all leave the
// environment productive.
bool declaresReferenceEnvironment(const Json& umgebung) {
    const Json* productive = findMember(umgebung, kIsProductive);
    return productive && *productive == false;
}

bool recordDeclaresReferenceEnvironment(const KonnektorInfo& record) {
    return declaresReferenceEnvironment(memberOrFalse(record, endpoint::umgebung));
}

// One read serves both checks, and the environment is judged on its own. An answer without ROLE
// still switches the session to the reference environment, while the function returns nothing.
std::optional<UmgebungCheck> KonnektorSession::readUmgebung() {
    const auto umgebung = retrieveData(endpoint::umgebung);
    const Json* withRole = answerWith(umgebung, endpoint::umgebung, {field::role});
    const Json* withEnvironment = answerWith(umgebung, endpoint::umgebung, {kIsProductive});
    if (withEnvironment && declaresReferenceEnvironment(*withEnvironment)) setDevEnv();
    return withRole ? std::optional(checkUmgebung(*withRole, User_)) : std::nullopt;
}

void KonnektorSession::readEnvironment() {
    const auto umgebung = retrieveData(endpoint::umgebung);
    const Json* answer = answerWith(umgebung, endpoint::umgebung, {kIsProductive});
    if (answer && declaresReferenceEnvironment(*answer)) setDevEnv();
}

// Works on an umgebung captured earlier, without a new read, and still marks the session as
// reference environment when the capture says so.
UmgebungCheck KonnektorSession::takeUmgebung(const Json& umgebung) {
    UmgebungCheck check = checkUmgebung(umgebung, User_);
    if (check.referenceEnvironment) setDevEnv();
    return check;
}

EndpointRead KonnektorSession::readInfoservice() { return retrieveData(endpoint::infoservice); }

}  // namespace qvx
