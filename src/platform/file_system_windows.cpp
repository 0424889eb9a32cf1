// The file layer's system part on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/file_system.h"
#include "platform/owner_only_windows.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

// CreateFileW reports failure with INVALID_HANDLE_VALUE, which is no null pointer.
HANDLE validOrNull(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

std::error_code systemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code lastError() { return systemError(GetLastError()); }

// Writes all of `part` through `file`; false when the system took less.
bool writeAll(HANDLE file, std::string_view part) {
    while (!part.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
        if (!WriteFile(file, part.data(), size, &written, nullptr) || written == 0) return false;
        part.remove_prefix(written);
    }
    return true;
}

// Only the program's own files are kept from the folder's readers: the practice software reads
// what is handed to it under an account of its own, with the folder's permissions.
bool forOwnerAlone(Readers readers) { return readers == Readers::OwnerOnly; }

// The security a file for `readers` is created with: null for the folder's; `error` when the
// owner-only descriptor could not be built, and then no file may be made.
SECURITY_ATTRIBUTES* securityFor(Readers readers, std::optional<OwnerOnlySecurity>& security, std::error_code& error) {
    if (!forOwnerAlone(readers)) return nullptr;
    security.emplace();
    error = security->error();
    return security->attributes();
}

}  // namespace

struct OutputFile::Handle {
    Owned<void, CloseHandle> file;
};

// The DACL is part of the call that creates the file: there is no moment in which the file exists
// with the folder's permissions.
OutputFile::OutputFile(const fs::path& path, Readers readers) {
    std::optional<OwnerOnlySecurity> security;
    SECURITY_ATTRIBUTES* attributes = securityFor(readers, security, openError_);
    if (openError_) return;
    const DWORD access = GENERIC_WRITE | (attributes ? WRITE_DAC | READ_CONTROL : 0);
    HANDLE h = validOrNull(CreateFileW(path.c_str(), access, 0, attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    const DWORD created = GetLastError();
    if (!h) {
        openError_ = systemError(created);
        return;
    }
    Owned<void, CloseHandle> file(h);
    // An existing file keeps its own permissions when it is overwritten: one left under this name
    // gets the DACL now, before anything is written into it.
    if (attributes && created == ERROR_ALREADY_EXISTS) {
        openError_ = makeOwnerOnly(h);
        if (openError_) {
            file.reset();
            DeleteFileW(path.c_str());
            return;
        }
    }
    handle_ = std::make_unique<Handle>(Handle{std::move(file)});
}

OutputFile::~OutputFile() = default;

bool OutputFile::isOpen() const { return handle_ && handle_->file; }

const std::error_code& OutputFile::openError() const { return openError_; }

bool OutputFile::write(std::string_view part) { return writeAll(handle_->file.get(), part); }

bool OutputFile::flushAndClose() {
    const bool flushed = FlushFileBuffers(handle_->file.get()) != 0;
    return CloseHandle(handle_->file.release()) != 0 && flushed;
}

struct AppendingFile::Handle {
    Owned<void, CloseHandle> file;
    std::mutex writing;
};

// Opened for appending alone: every write lands at the end of the file, whatever another writer
// added in between.
AppendingFile::AppendingFile(const fs::path& path, Readers readers) {
    std::optional<OwnerOnlySecurity> security;
    SECURITY_ATTRIBUTES* attributes = securityFor(readers, security, openError_);
    if (openError_) return;
    const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | (attributes ? WRITE_DAC | READ_CONTROL : 0);
    HANDLE h = validOrNull(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, attributes, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD opened = GetLastError();
    if (!h) {
        openError_ = systemError(opened);
        return;
    }
    auto handle = std::make_unique<Handle>();
    handle->file.reset(h);
    // One that was there already (from an earlier start, or made by hand) is made the owner's too.
    if (attributes && opened == ERROR_ALREADY_EXISTS) {
        openError_ = makeOwnerOnly(h);
        if (openError_) return;
    }
    handle_ = std::move(handle);
}

AppendingFile::~AppendingFile() = default;

bool AppendingFile::isOpen() const { return handle_ && handle_->file; }

const std::error_code& AppendingFile::openError() const { return openError_; }

bool AppendingFile::append(std::string_view text) {
    if (!isOpen()) return false;
    const std::lock_guard lock(handle_->writing);  // a text larger than one write stays in one piece
    return writeAll(handle_->file.get(), text);
}

std::error_code restrictToOwner(const fs::path& path, Readers readers) {
    return forOwnerAlone(readers) ? makeOwnerOnly(path.native()) : std::error_code();
}

bool flushToDisk(const fs::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const Owned<void, CloseHandle> file(h);
    return FlushFileBuffers(h) != 0;
}

// What write-through promises is a move across volumes, done as copy and delete: the copy is on the
// disk before the call returns. A rename within a volume changes only the file system's records,
// which NTFS keeps in its journal: after a power cut the name holds the earlier or the new file,
// never a mix, but the rename itself may be lost.
void renameOnce(const fs::path& from, const fs::path& to, std::error_code& ec) {
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) ec.clear();
    else ec = lastError();
}

std::string systemReason(const std::error_code& error) {
    if (!error || error.category() != std::system_category()) return "";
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
}

bool renameRefusalMayPass(const std::error_code& error) {
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED: return true;
        default: return false;
    }
}

void hideFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

void unhideFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

std::time_t modificationTime(const fs::path& path) {
    const auto ft = fs::last_write_time(path);
    const auto sys = std::chrono::file_clock::to_sys(ft);
    return std::chrono::system_clock::to_time_t(sys);
}

}  // namespace qvx
