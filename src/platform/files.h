#pragma once
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "util/text_pieces.h"

namespace qvx {

// A file the program could not write: a write-protected directory, a full disk, a file held by
// another program. path() is the name as the program gave it; refusal() the system's error where
// it gave one.
class FileNotWritten : public std::runtime_error {
public:
    explicit FileNotWritten(const std::filesystem::path& path, std::error_code refusal = {});
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::error_code& refusal() const noexcept { return refusal_; }

private:
    std::filesystem::path path_;
    std::error_code refusal_;
};

// The system's own words for an error of its (on Windows from FormatMessageW, in the system's
// language), for a message to the technician; empty for no error, and on systems whose C library
// speaks English only, which would not fit a German message.
std::string systemReason(const std::error_code& error);

// Whether the system's refusal to rename a file may pass within moments: on Windows a file that
// another program holds open (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION), as an antivirus
// program holds a new file while it scans it, or one that cannot go yet (ERROR_ACCESS_DENIED, as
// for a file whose service reported itself stopped before its process let go). Such a rename is
// tried again for about two seconds. Elsewhere no refusal passes.
bool renameRefusalMayPass(const std::error_code& error);

// Temporary and set-aside files are hidden on Windows (elsewhere their leading dot hides them);
// the attribute goes again before a rename puts such a file in place, as a rename keeps it.
void hideFile(const std::filesystem::path& path);
void unhideFile(const std::filesystem::path& path);

bool fileExists(const std::filesystem::path& path);

// Reads the whole file as bytes; throws std::runtime_error when it cannot be opened.
std::string readWholeFile(const std::filesystem::path& path);

// Reads the file as bytes and hands them to `sink` in consecutive pieces of up to 64 KiB, so that a
// large file never needs to be held whole; throws std::runtime_error when it cannot be opened.
void readFileInPieces(const std::filesystem::path& path, const TextSink& sink);

// Who may read a file the program writes.
enum class Readers {
    // As the folder has it: on Windows its permissions, elsewhere 0666 less the file-creation mask.
    Everyone,
    // The program's own files that hold the Konnektor's credentials (the snapshot, what it read
    // from the new Konnektor, the progress record, a trace) and their superseded copies: for the
    // user the program runs as alone, from the moment the file exists. Mode 0600; on Windows a
    // protected DACL with full control for the current user, SYSTEM and the Administrators group,
    // nothing inherited from the folder, which is often shared on the practice network.
    OwnerOnly,
    // A file handed to the practice software, which reads it under an account of its own (the
    // client-system bundle, which its passphrase protects): on Windows it keeps the folder's
    // permissions, as the practice software's own files do; elsewhere, where no practice software
    // runs, mode 0600 as for OwnerOnly.
    PracticeSoftware,
};

// Writes the whole content to a temporary file in the same directory and then renames it onto
// the target, so a crash never leaves a half-written file under the target's name: the target
// holds either its earlier or its new content. The content is on disk before the rename, so the
// name never stands for content that did not reach the disk, not even after a power cut; the
// temporary file is hidden until then. Throws FileNotWritten.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content, Readers readers = Readers::Everyone);

// A file that the program appends to as it goes (a record of the run, the trace): opened once and
// kept open, created when missing, for `readers` from the moment it exists; an existing file is
// made so too before anything is added, and is not opened when that fails. Each append reaches the
// system at once, whole and at the end of the file, also when several threads append (it is not
// forced to disk: a power cut may cost the last lines, never the earlier ones).
class AppendingFile {
public:
    AppendingFile(const std::filesystem::path& path, Readers readers);
    ~AppendingFile();
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    bool isOpen() const;
    // The system's refusal to open the file or to make it its owner's alone.
    const std::error_code& openError() const;
    // False when the system refused to take all of it.
    bool append(std::string_view text);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::error_code openError_;
};

// Appends to a file, creating it when missing; the file is opened and closed again for every call.
// Throws FileNotWritten.
void appendToFile(const std::filesystem::path& path, std::string_view content);

// Removes the file if it exists; no error when it does not.
void deleteFileIfExists(const std::filesystem::path& path);

// Moves `from` onto `to`, replacing an existing `to`, and returns once the move is on disk (on
// Windows: see renameOnce in file_system_windows.cpp for what the system promises). A refusal that may pass is
// tried again for about two seconds. Throws std::filesystem::filesystem_error with the system's
// error.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

std::time_t modificationTime(const std::filesystem::path& path);

// The name an existing file is moved to before it is written anew:
// "name.ext" with a modification time of 03.03.2024 09:05:07 gives "name_03_03_2024_09_05_07.ext".
std::filesystem::path supersededName(const std::filesystem::path& path, std::time_t modified);

// Writes `content` to `path`; an existing file is kept under its superseded name (replacing a file
// of that name). Nothing the technician had is lost, not even when the program is killed half-way:
// the new content is complete in a temporary file before the existing file is copied to its
// superseded name, and only then does the new file replace it; each of these is on disk before
// the next begins, so a power cut loses nothing either. Throws FileNotWritten.
void writeSuperseding(const std::filesystem::path& path, std::string_view content, Readers readers = Readers::Everyone);

// Makes the content of a file: hands it, piece by piece, to the sink it is given.
using ContentSource = std::function<void(const TextSink&)>;

// As writeSuperseding, with the content that `source` hands over: each piece goes to the temporary
// file as it comes, so that a large file (the protocol page) never exists whole in memory. The
// content is written in the same parts, each one a write step, as the whole content would be. When
// `source` throws, the temporary file is removed, nothing else has changed, and the exception
// travels on.
void writeSupersedingFrom(const std::filesystem::path& path, const ContentSource& source, Readers readers = Readers::Everyone);

}  // namespace qvx
