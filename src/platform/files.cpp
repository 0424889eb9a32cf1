#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/wide_text.h"
#include "platform/write_steps.h"

#ifdef _WIN32
#include <windows.h>

#include "util/owned.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"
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

void readFileInPieces(const fs::path& path, const TextSink& sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
    std::string piece(PieceWriter::kPiece, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0) sink(std::string_view(piece.data(), got));
    }
    if (in.bad()) throw std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht gelesen werden");
}

FileNotWritten::FileNotWritten(const fs::path& path, std::error_code refusal)
    : std::runtime_error("Datei '" + utf8Text(path) + "' kann nicht geschrieben werden"), path_(path), refusal_(refusal) {}

std::string systemReason(const std::error_code& error) {
    if (!error) return "";
#ifdef _WIN32
    if (error.category() != std::system_category()) return "";
    wchar_t* text = nullptr;
    // Language 0: the thread's, then the user's, then the system's own.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || !text) return "";
    std::wstring reason(text, length);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ')) reason.pop_back();
    return narrow(reason);
#else
    return "";
#endif
}

bool renameRefusalMayPass([[maybe_unused]] const std::error_code& error) {
#ifdef _WIN32
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED: return true;
        default: return false;
    }
#else
    return false;
#endif
}

void hideFile([[maybe_unused]] const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#endif
}

void unhideFile([[maybe_unused]] const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
#endif
}

namespace {

// A refused rename is tried again this often, this long apart: about two seconds in all. A number
// of tries rather than a time, so that tests which scale the pause to nothing still see them.
constexpr int kRenameTries = 20;
constexpr std::chrono::milliseconds kRenamePause{100};

// Content goes to disk in parts of this size, each one a step of its own for the crash test hook.
constexpr std::size_t kWritePart = 1024;

void restrictToOwner([[maybe_unused]] const fs::path& path, Readers readers) {
    if (readers != Readers::OwnerOnly) return;
#ifndef _WIN32
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
#endif
}

// A new file written through the system's own handle, so that its content can be forced to disk
// before the file takes a name that matters: a power cut must not leave a name whose content
// never reached the disk (an empty or half-written snapshot where the earlier one was).
class OutputFile {
public:
#ifdef _WIN32
    // Hidden from the start: it is a temporary file until it is put in place.
    explicit OutputFile(const fs::path& path)
        : handle_(
              validOrNull(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr))),
          openError_(handle_ ? std::error_code() : std::error_code(static_cast<int>(GetLastError()), std::system_category())) {}
    bool isOpen() const { return handle_ != nullptr; }
    const std::error_code& openError() const { return openError_; }

    bool write(std::string_view part) {
        while (!part.empty()) {
            DWORD written = 0;
            const auto size = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
            if (!WriteFile(handle_.get(), part.data(), size, &written, nullptr) || written == 0) return false;
            part.remove_prefix(written);
        }
        return true;
    }

    // To disk, then closed; false when either failed.
    bool flushAndClose() {
        const bool flushed = FlushFileBuffers(handle_.get()) != 0;
        return CloseHandle(handle_.release()) != 0 && flushed;
    }

private:
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is no null pointer.
    static HANDLE validOrNull(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
    Owned<void, CloseHandle> handle_;
    std::error_code openError_;
#else
    explicit OutputFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
          openError_(fd_.isOpen() ? std::error_code() : std::error_code(errno, std::generic_category())) {}
    bool isOpen() const { return fd_.isOpen(); }
    const std::error_code& openError() const { return openError_; }

    bool write(std::string_view part) {
        while (!part.empty()) {
            const ssize_t n = ::write(fd_.get(), part.data(), part.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            part.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // To disk, then closed; false when either failed.
    bool flushAndClose() {
        const bool flushed = ::fsync(fd_.get()) == 0;
        return fd_.close() && flushed;
    }

private:
    Descriptor fd_;
    std::error_code openError_;
#endif
};

// Forces the content of an existing file to disk (a copy the library made).
bool flushToDisk(const fs::path& path) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const Owned<void, CloseHandle> file(h);
    return FlushFileBuffers(h) != 0;
#else
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.isOpen() && ::fsync(fd.get()) == 0;
#endif
}

#ifndef _WIN32
// A rename is an entry in its directory, and only reaches the disk with the directory. Best
// effort: some file systems refuse to sync a directory, and the rename has happened all the same;
// after a power cut the name then holds its earlier or its new content, never a mix.
void flushDirectoryOf(const fs::path& file) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());
}
#endif

// Renames `from` onto `to`, replacing a file of that name, once.
void renameOnce(const fs::path& from, const fs::path& to, std::error_code& ec) {
#ifdef _WIN32
    // What write-through promises is a move across volumes, done as copy and delete: the copy is on
    // the disk before the call returns. A rename within a volume changes only the file system's
    // records, which NTFS keeps in its journal: after a power cut the name holds the earlier or the
    // new file, never a mix, but the rename itself may be lost.
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) {
        ec.clear();
    } else {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
    }
#else
    fs::rename(from, to, ec);
    if (ec) return;
    flushDirectoryOf(to);
    if (from.parent_path() != to.parent_path()) flushDirectoryOf(from);
#endif
}

// Renames `from` onto `to`, replacing a file of that name, and returns once the rename is done as
// renameOnce describes; a refusal that may pass is tried again.
void renameOnDisk(const fs::path& from, const fs::path& to, std::error_code& ec) {
    renameOnce(from, to, ec);
    for (int attempt = 1; ec && renameRefusalMayPass(ec) && attempt < kRenameTries; ++attempt) {
        std::this_thread::sleep_for(settings::scaledPause(kRenamePause));
        renameOnce(from, to, ec);
    }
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

// The system refused a step of writing the file.
struct StepRefused {};

// Writes the content to the file in parts of kWritePart bytes, counted from its start whatever the
// pieces it comes in, each part a write step of its own.
class PartWriter {
public:
    explicit PartWriter(OutputFile& out) : out_(out) {}

    void operator()(std::string_view piece) {
        if (!pending_.empty()) {
            const std::size_t take = std::min(kWritePart - pending_.size(), piece.size());
            pending_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (pending_.size() < kWritePart) return;
            writePart(pending_);
            pending_.clear();
        }
        for (; piece.size() >= kWritePart; piece.remove_prefix(kWritePart)) writePart(piece.substr(0, kWritePart));
        pending_.assign(piece);
    }

    void finish() {
        if (!pending_.empty()) writePart(pending_);
        pending_.clear();
    }

private:
    void writePart(std::string_view part) {
        if (!out_.write(part)) throw StepRefused{};
        writeStepDone();
    }

    OutputFile& out_;
    std::string pending_;
};

// Writes the content that `source` hands over to a fresh temporary file beside `path`, on disk,
// and returns its name. Nothing is left behind when this fails or `source` throws; what `source`
// threw travels on.
fs::path writeTemporarySibling(const fs::path& path, const ContentSource& source, Readers readers) {
    fs::path tmp = temporarySibling(path);
    bool written = false;
    std::exception_ptr sourceFailure;
    {
        OutputFile out(tmp);
        if (!out.isOpen()) throw FileNotWritten(path, out.openError());
        try {
            try {
                restrictToOwner(tmp, readers);  // before any content is in it
            } catch (const fs::filesystem_error&) {
                throw StepRefused{};
            }
            writeStepDone();
            PartWriter parts(out);
            source([&parts](std::string_view piece) { parts(piece); });
            parts.finish();
            // Before the rename, or a power cut soon after it may leave the name without content.
            written = out.flushAndClose();
        } catch (const StepRefused&) {
            written = false;
        } catch (...) {
            sourceFailure = std::current_exception();
        }
    }  // closed here whatever happened, so that it can be removed on every system
    if (!written) {
        deleteFileIfExists(tmp);
        if (sourceFailure) std::rethrow_exception(sourceFailure);
        throw FileNotWritten(path);
    }
    return tmp;
}

fs::path writeTemporarySibling(const fs::path& path, std::string_view content, Readers readers) {
    return writeTemporarySibling(
        path, [content](const TextSink& sink) { sink(content); }, readers);
}

// Renames the finished temporary file onto `path`, visible from then on.
void putInPlace(const fs::path& tmp, const fs::path& path) {
    unhideFile(tmp);
    std::error_code ec;
    renameOnDisk(tmp, path, ec);
    if (ec) {
        deleteFileIfExists(tmp);
        throw FileNotWritten(path, ec);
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
    // A second name of the same file, which shares its attributes too: it is not hidden.
    fs::create_hard_link(path, tmp, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(path, tmp, ec);
        if (!ec) hideFile(tmp);
        if (!ec) fs::last_write_time(tmp, fs::last_write_time(path), ec);
        // The copy is on disk before its name is, like every file written here.
        if (!ec && !flushToDisk(tmp)) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) {
        try {
            restrictToOwner(tmp, readers);
        } catch (const fs::filesystem_error& e) {
            ec = e.code();
        }
    }
    // On disk before the new file takes the name, so the earlier content is never lost.
    if (!ec) {
        unhideFile(tmp);
        renameOnDisk(tmp, kept, ec);
    }
    // Renaming one link of a file onto another link of the same file does nothing and leaves the
    // temporary name (a kill may have left `kept` as a link to `path`).
    deleteFileIfExists(tmp);
    if (ec) throw FileNotWritten(kept, ec);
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
    std::error_code ec;
    renameOnDisk(from, to, ec);
    if (ec) throw fs::filesystem_error("cannot rename", from, to, ec);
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
    writeSupersedingFrom(
        path, [content](const TextSink& sink) { sink(content); }, readers);
}

void writeSupersedingFrom(const fs::path& path, const ContentSource& source, Readers readers) {
    const fs::path tmp = writeTemporarySibling(path, source, readers);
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
