#pragma once
// Windows only: what makes a file the current user's alone. The file layer gives it to a file as it
// is created, so that its content is never readable by others, and to an existing file of its own.
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

namespace qvx {

// A security descriptor with a protected DACL of exactly three entries, each full control: the
// current user, SYSTEM and the Administrators group. Protected: nothing is inherited from the
// folder, whose permissions are often the practice network's.
class OwnerOnlySecurity {
public:
    // Built from the process's own user; error() says why it could not be.
    OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    const std::error_code& error() const { return error_; }
    // For CreateFileW: the file is created with this DACL. Null when it could not be built.
    SECURITY_ATTRIBUTES* attributes();
    PSECURITY_DESCRIPTOR descriptor() { return error_ ? nullptr : &descriptor_; }
    PACL dacl() { return error_ ? nullptr : reinterpret_cast<PACL>(acl_.data()); }

private:
    std::vector<unsigned char> user_;  // the current user's SID
    std::vector<unsigned char> system_;
    std::vector<unsigned char> administrators_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    std::error_code error_;
};

// Gives the file behind `file` (opened with WRITE_DAC) the DACL of OwnerOnlySecurity; the system's
// refusal, or none.
std::error_code makeOwnerOnly(HANDLE file);

// The same for the file named `path`.
std::error_code makeOwnerOnly(const std::wstring& path);

}  // namespace qvx
