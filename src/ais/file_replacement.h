#pragma once
#include <filesystem>
#include <system_error>

namespace qvx {

// How putting a new file in place of an existing one ended.
enum class Replacement {
    Done,           // the new file is in place; the earlier one, if there was one, is the backup
    BackupFailed,   // the earlier file could not be moved to the backup: nothing has changed
    MoveFailed,     // the new file could not be moved in: everything is back as it was
    RestoreFailed,  // the same, but the earlier file could not be moved back: it is at the backup
};

struct ReplacementResult {
    Replacement outcome;
    std::error_code refusal;  // the system's error behind a failure (systemReason names it)
};

// Moves `source` onto `target`; an existing target is first moved to `backup`, replacing an
// earlier backup. A failure half-way is undone: the earlier file goes back to `target` and the
// earlier backup, set aside beforehand under a hidden name, back to `backup`. The file system's
// refusals (write protection, a file held open by another program, another drive) are reported
// through the result, never thrown; one that may pass within moments is tried again first
// (moveReplacing).
ReplacementResult replaceKeepingBackup(const std::filesystem::path& source, const std::filesystem::path& target,
                                       const std::filesystem::path& backup);

}  // namespace qvx
