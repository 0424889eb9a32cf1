#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/write_steps.h"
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

FileNotWritten::FileNotWritten(const fs::path& path)
    : std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht geschrieben werden"), path_(path) {}

namespace {

// Content goes to disk in parts of this size, each one a step of its own for the crash test hook.
constexpr std::size_t kWritePart = 1024;

void restrictToOwner([[maybe_unused]] const fs::path& path, Readers readers) {
    if (readers != Readers::OwnerOnly) return;
#ifndef _WIN32
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
#endif
}

// A name beside `path` that no other writer uses: ".name.tmpNNNNNN".
fs::path temporarySibling(const fs::path& path) {
    std::random_device rd;
    std::string name = ".";
    name += utf8Text(path.filename());
    name += ".tmp";
    name += std::to_string(rd() % 1000000u);
    return path.parent_path() / utf8Path(name);
}

// Writes the whole content to a fresh temporary file beside `path` and returns its name. Nothing
// is left behind when this fails.
fs::path writeTemporarySibling(const fs::path& path, std::string_view content, Readers readers) {
    fs::path tmp = temporarySibling(path);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw FileNotWritten(path);
    bool written = false;
    try {
        restrictToOwner(tmp, readers);  // before any content is in it
        writeStepDone();
        written = true;
        for (std::size_t at = 0; written && at < content.size(); at += kWritePart) {
            out.write(content.data() + at, static_cast<std::streamsize>(std::min(kWritePart, content.size() - at)));
            out.flush();
            written = static_cast<bool>(out);
            if (written) writeStepDone();
        }
        out.close();
        written = written && !out.fail();
    } catch (const fs::filesystem_error&) {
        written = false;
    }
    if (!written) {
        out.close();
        deleteFileIfExists(tmp);
        throw FileNotWritten(path);
    }
    return tmp;
}

// Renames the finished temporary file onto `path`.
void putInPlace(const fs::path& tmp, const fs::path& path) {
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        deleteFileIfExists(tmp);
        throw FileNotWritten(path);
    }
    writeStepDone();
}

// Keeps the existing `path` under its superseded name while `path` itself stays untouched. A hard
// link shares the content without copying it and keeps the modification time; where the file
// system has none, a copy takes the time over.
void keepSuperseded(const fs::path& path, Readers readers) {
    const fs::path kept = supersededName(path, modificationTime(path));
    const fs::path tmp = temporarySibling(kept);
    std::error_code ec;
    fs::create_hard_link(path, tmp, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(path, tmp, ec);
        if (!ec) fs::last_write_time(tmp, fs::last_write_time(path), ec);
    }
    if (!ec) {
        try {
            restrictToOwner(tmp, readers);
        } catch (const fs::filesystem_error& e) {
            ec = e.code();
        }
    }
    if (!ec) fs::rename(tmp, kept, ec);
    // Renaming one link of a file onto another link of the same file does nothing and leaves the
    // temporary name (a kill may have left `kept` as a link to `path`).
    deleteFileIfExists(tmp);
    if (ec) throw FileNotWritten(kept);
    writeStepDone();
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view content, Readers readers) {
    putInPlace(writeTemporarySibling(path, content, readers), path);
}

void appendToFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (out.fail()) throw FileNotWritten(path);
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
    const fs::path tmp = writeTemporarySibling(path, content, readers);
    if (fileExists(path)) {
        try {
            keepSuperseded(path, readers);
        } catch (...) {
            deleteFileIfExists(tmp);
            throw;
        }
    }
    putInPlace(tmp, path);
}

}  // namespace qvx
