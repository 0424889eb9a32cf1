#pragma once
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvx {

bool fileExists(const std::filesystem::path& path);

// Reads the whole file as bytes; throws std::runtime_error when it cannot be opened.
std::string readWholeFile(const std::filesystem::path& path);

// Who may read a file the program writes. Files holding credentials or keys are for their owner
// alone (on Windows a file takes the working directory's permissions either way).
enum class Readers { Everyone, OwnerOnly };

// Writes the whole content to a temporary file in the same directory and then renames it onto
// the target, so a crash never leaves a half-written file under the target's name.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                         Readers readers = Readers::Everyone);

// Appends to a file, creating it when missing; the file is opened and closed again for every call.
void appendToFile(const std::filesystem::path& path, std::string_view content);

// Removes the file if it exists; no error when it does not.
void deleteFileIfExists(const std::filesystem::path& path);

// Moves `from` onto `to`, replacing an existing `to`.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

std::time_t modificationTime(const std::filesystem::path& path);

// The name an existing file is moved to before it is written anew:
// "name.ext" with a modification time of 03.03.2024 09:05:07 gives "name_03_03_2024_09_05_07.ext".
std::filesystem::path supersededName(const std::filesystem::path& path, std::time_t modified);

// Writes `content` to `path`; an existing file is first kept under its superseded name
// (replacing a file of that name). Nothing the technician had is lost.
void writeSuperseding(const std::filesystem::path& path, std::string_view content, Readers readers = Readers::Everyone);

}  // namespace qvx
