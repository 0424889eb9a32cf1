// The user's role and the environment, as a Konnektor's "umgebung" gives them.
#include "konnektor/umgebung.h"

#include "konnektor/endpoints.h"
#include "konnektor/required_data.h"
#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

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

bool declaresReferenceEnvironment(const Json& umgebung) {
    const Json* productive = findMember(umgebung, kIsProductive);
    return productive && *productive == false;
}

std::optional<UmgebungCheck> roleIn(const EndpointRead& umgebung, const std::string& loginUser) {
    const Json* answer = answerWith(umgebung, endpoint::umgebung, {field::role});
    return answer ? std::optional(checkUmgebung(*answer, loginUser)) : std::nullopt;
}

bool referenceEnvironmentIn(const EndpointRead& umgebung) {
    const Json* answer = answerWith(umgebung, endpoint::umgebung, {kIsProductive});
    return answer && declaresReferenceEnvironment(*answer);
}

}  // namespace qvx
