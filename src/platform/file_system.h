#pragma once
// What writing and keeping files needs from the system, one implementation per system
// (file_system_posix.cpp, file_system_windows.cpp); files.cpp builds the safe writes on it.
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace qvx {

// A new file written through the system's own handle, so that its content can be forced to disk
// before the file takes a name that matters: a power cut must not leave a name whose content
// never reached the disk (an empty or half-written snapshot where the earlier one was). A file
// for its owner alone is so from the moment it exists, before any content is in it; when that
// cannot be made so, it is not opened (openError says why) and nothing is left behind. On Windows
// it is hidden from the start: it is a temporary file until it is put in place.
class OutputFile {
public:
    OutputFile(const std::filesystem::path& path, Readers readers);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const;
    const std::error_code& openError() const;
    bool write(std::string_view part);
    // To disk, then closed; false when either failed.
    bool flushAndClose();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::error_code openError_;
};

// Makes an existing file (a second name of a kept file) readable as `readers` says, where that
// differs from what the folder gives; the system's refusal, or none.
std::error_code restrictToOwner(const std::filesystem::path& path, Readers readers);

// Forces the content of an existing file to disk (a copy the library made).
bool flushToDisk(const std::filesystem::path& path);

// Renames `from` onto `to`, replacing a file of that name, once; the rename is on disk as far as
// the system promises it when this returns.
void renameOnce(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace qvx
