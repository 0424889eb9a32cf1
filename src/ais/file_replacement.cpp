#include "ais/file_replacement.h"

#include "platform/files.h"
#include "platform/wide_text.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

// The system's error, none when the move went through.
std::error_code tryMove(const fs::path& from, const fs::path& to) {
    try {
        moveReplacing(from, to);
        return {};
    } catch (const fs::filesystem_error& e) {
        return e.code();
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::io_error);
    }
}

// Where the earlier backup waits until the new file is in place: beside it, so the move is a
// rename, and hidden, so it does not look like one of the practice software's files.
fs::path setAsideName(const fs::path& backup) {
    return backup.parent_path() / utf8Path("." + utf8Text(backup.filename()) + ".vorher");
}

std::error_code setAside(const fs::path& backup, const fs::path& aside) {
    const std::error_code refusal = tryMove(backup, aside);
    if (!refusal) hideFile(aside);
    return refusal;
}

void putBack(const fs::path& aside, const fs::path& backup) {
    unhideFile(aside);
    if (tryMove(aside, backup)) hideFile(aside);
}

}  // namespace

ReplacementResult replaceKeepingBackup(const fs::path& source, const fs::path& target, const fs::path& backup) {
    if (!fileExists(target)) {
        const std::error_code refusal = tryMove(source, target);
        return {refusal ? Replacement::MoveFailed : Replacement::Done, refusal};
    }
    const fs::path aside = setAsideName(backup);
    const bool hadBackup = fileExists(backup);
    if (hadBackup) {
        if (const std::error_code refusal = setAside(backup, aside)) return {Replacement::BackupFailed, refusal};
    }
    if (const std::error_code refusal = tryMove(target, backup)) {
        if (hadBackup) putBack(aside, backup);
        return {Replacement::BackupFailed, refusal};
    }
    if (const std::error_code refusal = tryMove(source, target)) {
        if (tryMove(backup, target)) return {Replacement::RestoreFailed, refusal};
        if (hadBackup) putBack(aside, backup);
        return {Replacement::MoveFailed, refusal};
    }
    if (hadBackup) deleteFileIfExists(aside);
    return {Replacement::Done, {}};
}

}  // namespace qvx
