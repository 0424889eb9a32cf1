/*
 * Opens a file for appending on Windows and writes byte runs to its end. The handle lives in a
 * Handle that closes it. A failed open is kept in openError_ instead of throwing, and append
 * refuses to write while isOpen is false.
 */
#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
#include "util/owned.h"

namespace qvx {

struct AppendFile::Handle {
    Owned<void, CloseHandle> file;
};

// FILE_APPEND_DATA alone: every write lands at the file's end, as one piece.
AppendFile::AppendFile(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        openError_ = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return;
    }
    handle_ = std::make_unique<Handle>(Handle{Owned<void, CloseHandle>(h)});
}

AppendFile::~AppendFile() = default;

bool AppendFile::isOpen() const { return handle_ && handle_->file; }

const std::error_code& AppendFile::openError() const { return openError_; }

bool AppendFile::append(std::string_view bytes) {
    if (!isOpen()) return false;
    while (!bytes.empty()) {
        DWORD written = 0;
        // Each write is capped at 2^30 bytes so the count fits a DWORD. A short write loops on the
        // rest, and a write of zero bytes returns false rather than looping forever.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(handle_->file.get(), bytes.data(), size, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace qvx
