#pragma once
// A file that grows by whole pieces while the program runs (a record of its work), kept open from
// start to end. One implementation per system (append_file_posix.cpp, append_file_windows.cpp).
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace qvx {

class AppendFile {
public:
    // Opens the file for appending, creating it when missing: on POSIX systems readable and
    // writable by its owner alone from the moment it exists.
    explicit AppendFile(const std::filesystem::path& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool isOpen() const;
    const std::error_code& openError() const;

    // Appends the bytes at the file's end in one call to the system, so that what another writer
    // appends never lands inside them; not forced to disk. False when the system refused.
    bool append(std::string_view bytes);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::error_code openError_;
};

}  // namespace qvx
