#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/descriptor.h"

namespace qvx {

struct AppendFile::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Descriptor fd;
};

AppendFile::AppendFile(const std::filesystem::path& path) {
    auto handle = std::make_unique<Handle>(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!handle->fd.isOpen()) {
        openError_ = std::error_code(errno, std::generic_category());
        return;
    }
    handle_ = std::move(handle);
}

AppendFile::~AppendFile() = default;

bool AppendFile::isOpen() const { return handle_ && handle_->fd.isOpen(); }

const std::error_code& AppendFile::openError() const { return openError_; }

// O_APPEND puts every write at the end as one piece; only a write cut short by the system (a full
// disk) needs a second call.
bool AppendFile::append(std::string_view bytes) {
    if (!isOpen()) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(handle_->fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace qvx
