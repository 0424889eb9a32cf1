#pragma once
// For targets whose code reads a file: a directory of their own for the whole run, in memory
// when the system has /dev/shm, removed at exit.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qvx::fuzz {

inline std::filesystem::path& workDirectory() {
    static std::filesystem::path directory;
    return directory;
}

// In memory when we can: a file system that flushes a truncated or replaced file on close (ext4
// does) slows a run a hundredfold.
inline void enterWorkDirectory(const char* name) {
    namespace fs = std::filesystem;
    std::error_code noShm;
    const fs::path base = fs::is_directory("/dev/shm", noShm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (std::string(name) + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    workDirectory() = pattern;
    fs::current_path(workDirectory());
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(workDirectory(), ignored);
    });
}

// A new file each time rather than a truncated one, for the same reason.
inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace qvx::fuzz
