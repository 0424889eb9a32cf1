/*
 * Rights count as missing only for a program without full rights that got at least one Denied
 * answer; Unknown never counts. The second overload gathers the system's answers for the work and
 * passes them on.
 */
#include "platform/administrator_rights.h"

#include <algorithm>

namespace qvx {

bool administratorRightsMissing(bool elevated, const std::vector<Access>& answers) {
    if (elevated) return false;
    return std::find(answers.begin(), answers.end(), Access::Denied) != answers.end();
}

bool administratorRightsMissing(const AdministratorWork& work) {
    if (runsElevated()) return false;  // the system is asked only when its answer matters
    std::vector<Access> answers;
    if (work.service) answers.push_back(serviceControlAccess(*work.service));
    for (const auto& folder : work.folders) answers.push_back(folderWriteAccess(folder));
    return administratorRightsMissing(false, answers);
}

}  // namespace qvx
