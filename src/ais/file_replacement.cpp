#include "ais/file_replacement.h"

#include "platform/files.h"
#include "platform/wide_text.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

bool tryMove(const fs::path& from, const fs::path& to) {
    try {
        moveReplacing(from, to);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Where the earlier backup waits until the new file is in place: beside it, so the move is a
// rename, and hidden, so it does not look like one of the practice software's files.
fs::path setAsideName(const fs::path& backup) {
    return backup.parent_path() / utf8Path("." + utf8Text(backup.filename()) + ".vorher");
}

}  // namespace

Replacement replaceKeepingBackup(const fs::path& source, const fs::path& target, const fs::path& backup) {
    if (!fileExists(target)) return tryMove(source, target) ? Replacement::Done : Replacement::MoveFailed;
    const fs::path aside = setAsideName(backup);
    const bool hadBackup = fileExists(backup);
    if (hadBackup && !tryMove(backup, aside)) return Replacement::BackupFailed;
    if (!tryMove(target, backup)) {
        if (hadBackup) tryMove(aside, backup);
        return Replacement::BackupFailed;
    }
    if (!tryMove(source, target)) {
        if (!tryMove(backup, target)) return Replacement::RestoreFailed;
        if (hadBackup) tryMove(aside, backup);
        return Replacement::MoveFailed;
    }
    if (hadBackup) deleteFileIfExists(aside);
    return Replacement::Done;
}

}  // namespace qvx
