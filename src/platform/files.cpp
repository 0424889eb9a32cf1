#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/wide_text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qvx {
namespace fs = std::filesystem;

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

void restrictToOwner([[maybe_unused]] const fs::path& path, Readers readers) {
    if (readers != Readers::OwnerOnly) return;
#ifndef _WIN32
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
#endif
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view content, Readers readers) {
    std::random_device rd;
    const std::string tmpName = "." + utf8Text(path.filename()) + ".tmp" + std::to_string(rd() % 1000000u);
    const fs::path tmp = path.parent_path() / utf8Path(tmpName);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht geschrieben werden");
        restrictToOwner(tmp, readers);  // before any content is in it
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("Datei '" + utf8Text(path) + "' konnte nicht vollständig geschrieben werden");
        }
    }
    moveReplacing(tmp, path);
}

void appendToFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void deleteFileIfExists(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    // std::filesystem::rename replaces an existing target on every platform we build for.
    fs::rename(from, to);
}

std::time_t modificationTime(const fs::path& path) {
#ifdef _WIN32
    const auto ft = fs::last_write_time(path);
    const auto sys = std::chrono::file_clock::to_sys(ft);
    return std::chrono::system_clock::to_time_t(sys);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("Datei '" + utf8Text(path) + "' nicht gefunden");
    return st.st_mtime;
#endif
}

fs::path supersededName(const fs::path& path, std::time_t modified) {
    const std::string suffix = formatLocalTime(modified, "%d_%m_%Y_%H_%M_%S");
    return path.parent_path() / utf8Path(utf8Text(path.stem()) + "_" + suffix + utf8Text(path.extension()));
}

void writeSuperseding(const fs::path& path, std::string_view content, Readers readers) {
    if (fileExists(path)) {
        const fs::path kept = supersededName(path, modificationTime(path));
        moveReplacing(path, kept);
        restrictToOwner(kept, readers);
    }
    writeFileAtomically(path, content, readers);
}

}  // namespace qvx
