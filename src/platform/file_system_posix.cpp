// The file layer's system part on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "platform/descriptor.h"
#include "platform/file_system.h"
#include "platform/wide_text.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// No practice software runs here under an account of its own: its files are its owner's too.
bool forOwnerAlone(Readers readers) { return readers != Readers::Everyone; }

std::error_code lastError() { return {errno, std::generic_category()}; }

// A rename is an entry in its directory, and only reaches the disk with the directory. Best
// effort: some file systems refuse to sync a directory, and the rename has happened all the same;
// after a power cut the name then holds its earlier or its new content, never a mix.
void flushDirectoryOf(const fs::path& file) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());
}

}  // namespace

struct OutputFile::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Descriptor fd;
};

OutputFile::OutputFile(const fs::path& path, Readers readers) {
    const bool ownerOnly = forOwnerAlone(readers);
    auto handle =
        std::make_unique<Handle>(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? kOwnerOnly : 0666));
    if (!handle->fd.isOpen()) {
        openError_ = lastError();
        return;
    }
    // Exactly read and write for the owner, whatever the process's file-creation mask.
    if (ownerOnly && ::fchmod(handle->fd.get(), kOwnerOnly) != 0) {
        openError_ = lastError();
        handle->fd.close();
        ::unlink(path.c_str());
        return;
    }
    handle_ = std::move(handle);
}

OutputFile::~OutputFile() = default;

bool OutputFile::isOpen() const { return handle_ && handle_->fd.isOpen(); }

const std::error_code& OutputFile::openError() const { return openError_; }

bool OutputFile::write(std::string_view part) {
    while (!part.empty()) {
        const ssize_t n = ::write(handle_->fd.get(), part.data(), part.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        part.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::flushAndClose() {
    const bool flushed = ::fsync(handle_->fd.get()) == 0;
    return handle_->fd.close() && flushed;
}

struct AppendingFile::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Descriptor fd;
    std::mutex writing;
};

AppendingFile::AppendingFile(const fs::path& path, Readers readers) {
    const bool ownerOnly = forOwnerAlone(readers);
    auto handle =
        std::make_unique<Handle>(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, ownerOnly ? kOwnerOnly : 0666));
    if (!handle->fd.isOpen()) {
        openError_ = lastError();
        return;
    }
    // A new file whatever the file-creation mask, and one that was there already (made by hand, or
    // by another user: then the system refuses, and nothing is added to it).
    if (ownerOnly && ::fchmod(handle->fd.get(), kOwnerOnly) != 0) {
        openError_ = lastError();
        return;
    }
    handle_ = std::move(handle);
}

AppendingFile::~AppendingFile() = default;

bool AppendingFile::isOpen() const { return handle_ && handle_->fd.isOpen(); }

const std::error_code& AppendingFile::openError() const { return openError_; }

bool AppendingFile::append(std::string_view text) {
    if (!isOpen()) return false;
    const std::lock_guard lock(handle_->writing);  // a part left by a short write goes on before another text
    while (!text.empty()) {
        const ssize_t n = ::write(handle_->fd.get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::error_code restrictToOwner(const fs::path& path, Readers readers) {
    std::error_code ec;
    if (forOwnerAlone(readers))
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return ec;
}

bool flushToDisk(const fs::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.isOpen() && ::fsync(fd.get()) == 0;
}

void renameOnce(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (ec) return;
    flushDirectoryOf(to);
    if (from.parent_path() != to.parent_path()) flushDirectoryOf(from);
}

// The C library here speaks English only, which would not fit a German message.
std::string systemReason(const std::error_code&) { return ""; }

bool renameRefusalMayPass(const std::error_code&) { return false; }

// A leading dot hides the temporary and set-aside files already.
void hideFile(const fs::path&) {}
void unhideFile(const fs::path&) {}

std::time_t modificationTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("Datei '" + utf8Text(path) + "' nicht gefunden");
    return st.st_mtime;
}

}  // namespace qvx
