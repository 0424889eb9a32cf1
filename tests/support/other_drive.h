#pragma once
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvx::test {

// A fresh directory on another file system than the temporary folder (the shared-memory one), so
// that a file can not simply be renamed from one to the other: the way a move fails half-way for
// root too, which no permission can show. Available only where such a file system is mounted; on
// Windows never, where a move to another drive copies the file.
class OtherDriveDir {
public:
#ifdef _WIN32
    OtherDriveDir() = default;
#else
    OtherDriveDir() {
        std::string tmpl = "/dev/shm/qvx-test-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return;
        path_ = tmpl;
        struct stat here {};
        struct stat there {};
        if (::stat(std::filesystem::temp_directory_path().c_str(), &here) != 0 || ::stat(tmpl.c_str(), &there) != 0 ||
            here.st_dev == there.st_dev) {
            std::filesystem::remove_all(path_);
            path_.clear();
        }
    }
#endif
    ~OtherDriveDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    OtherDriveDir(const OtherDriveDir&) = delete;
    OtherDriveDir& operator=(const OtherDriveDir&) = delete;

    bool available() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qvx::test
