/*
 * Builds an owner-only security descriptor on Windows and applies its DACL to files. The
 * constructor gathers three SIDs, sizes and fills an ACL with one full-access entry for each, then
 * wraps it in a protected descriptor and SECURITY_ATTRIBUTES. Any failed step stops the build and
 * records error_, after which every accessor returns null. Both makeOwnerOnly overloads build a
 * fresh instance per call and write its DACL as protected.
 */
#include "platform/owner_only_windows.h"

#include <aclapi.h>

#include <initializer_list>
#include <string>

#include "util/owned.h"

namespace qvx {
namespace {

std::error_code systemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code lastError() { return systemError(GetLastError()); }

// The SID of the user the program runs as (not the owner a new file gets, which for an elevated
// administrator is the Administrators group).
std::error_code currentUser(std::vector<unsigned char>& sid) {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return lastError();
    const Owned<void, CloseHandle> token(opened);
    DWORD size = 0;
    // This call only asks for the size and fails by design, so its result is ignored; a size still
    // 0 afterwards is taken as failure.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return lastError();
    // The SID points into buffer, so it is copied into sid before buffer goes out of scope.
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.resize(GetLengthSid(user));
    if (!CopySid(static_cast<DWORD>(sid.size()), sid.data(), user)) return lastError();
    return {};
}

std::error_code wellKnown(WELL_KNOWN_SID_TYPE type, std::vector<unsigned char>& sid) {
    // SECURITY_MAX_SID_SIZE fits any SID; the vector is then cut to the length the call reports.
    DWORD size = SECURITY_MAX_SID_SIZE;
    sid.resize(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return lastError();
    sid.resize(size);
    return {};
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
    error_ = currentUser(user_);
    if (!error_) error_ = wellKnown(WinLocalSystemSid, system_);
    if (!error_) error_ = wellKnown(WinBuiltinAdministratorsSid, administrators_);
    if (error_) return;
    const auto sids = {&user_, &system_, &administrators_};
    DWORD size = sizeof(ACL);
    // ACCESS_ALLOWED_ACE ends in the SidStart DWORD, where the SID itself begins, so that DWORD is
    // subtracted and the SID's full length added; the total is sizeof(ACL) plus the three entries.
    for (const auto* sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid->size());
    acl_.resize(size);
    const PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, size, ACL_REVISION)) {
        error_ = lastError();
        return;
    }
    // No inheritance flags: a file passes nothing on.
    for (auto* sid : sids)
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_ALL_ACCESS, sid->data())) {
            error_ = lastError();
            return;
        }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        error_ = lastError();
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::attributes() { return error_ ? nullptr : &attributes_; }

std::error_code makeOwnerOnly(HANDLE file) {
    OwnerOnlySecurity security;
    if (security.error()) return security.error();
    // PROTECTED_DACL_SECURITY_INFORMATION drops entries the file had inherited from its folder and
    // keeps the folder's from flowing in later.
    const DWORD result = SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, security.dacl(), nullptr);
    return result == ERROR_SUCCESS ? std::error_code() : systemError(result);
}

std::error_code makeOwnerOnly(const std::wstring& path) {
    OwnerOnlySecurity security;
    if (security.error()) return security.error();
    std::wstring name = path;  // the call takes a name it could change
    const DWORD result =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, security.dacl(), nullptr);
    return result == ERROR_SUCCESS ? std::error_code() : systemError(result);
}

}  // namespace qvx
