// The file layer's system part on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/file_system.h"
#include "platform/wide_text.h"
#include "util/owned.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

// CreateFileW reports failure with INVALID_HANDLE_VALUE, which is no null pointer.
HANDLE validOrNull(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

struct OutputFile::Handle {
    Owned<void, CloseHandle> file;
};

// A file takes the working directory's permissions either way.
OutputFile::OutputFile(const fs::path& path, Readers) {
    HANDLE h = validOrNull(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!h) {
        openError_ = lastError();
        return;
    }
    handle_ = std::make_unique<Handle>(Handle{Owned<void, CloseHandle>(h)});
}

OutputFile::~OutputFile() = default;

bool OutputFile::isOpen() const { return handle_ && handle_->file; }

const std::error_code& OutputFile::openError() const { return openError_; }

bool OutputFile::write(std::string_view part) {
    while (!part.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
        if (!WriteFile(handle_->file.get(), part.data(), size, &written, nullptr) || written == 0) return false;
        part.remove_prefix(written);
    }
    return true;
}

bool OutputFile::flushAndClose() {
    const bool flushed = FlushFileBuffers(handle_->file.get()) != 0;
    return CloseHandle(handle_->file.release()) != 0 && flushed;
}

std::error_code restrictToOwner(const fs::path&, Readers) { return {}; }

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
