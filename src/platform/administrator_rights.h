#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// Whether the program runs with an administrator's full rights. On Windows a program started by
// a double-click runs without them even for an administrator (User Account Control); elsewhere
// the system makes no such difference and the answer is true.
bool runsElevated();

// What the system answers when asked for a right.
enum class Access { Granted, Denied, Unknown };

// Whether the service manager lets this program stop and start the service (on Windows: opening
// it for stopping and starting; ERROR_ACCESS_DENIED is Denied). Unknown where the system cannot
// say without trying (POSIX) or the service cannot be found.
Access serviceControlAccess(const std::string& service);

// Whether a new file may be created in `folder` (on Windows a hidden file made and removed at
// once; a folder below "Program Files" refuses one to a program without full rights). Unknown
// where the system cannot say without trying (POSIX) or the folder is missing.
Access folderWriteAccess(const std::filesystem::path& folder);

// What a piece of work will do that may need an administrator: the service it stops and starts
// again, the folders it writes into.
struct AdministratorWork {
    std::optional<std::string> service;
    std::vector<std::filesystem::path> folders;
};

// The decision: rights are missing when the program runs without full rights and the system
// refused one of the answers (`elevated` and the answers are passed in for a test). A refusal to
// a program that has full rights is not a matter of starting it differently, and an unclear
// answer leaves the work to report its own failure.
bool administratorRightsMissing(bool elevated, const std::vector<Access>& answers);

// The same for `work`, asking this system.
bool administratorRightsMissing(const AdministratorWork& work);

}  // namespace qvx
