/* Preloaded into a program under test: records the calls that put files and names on disk (fsync,
 * fdatasync, rename, link) in the order they happen, one line each, in the file that
 * QVX_DISK_CALLS names, and then makes the real call. Paths are absolute, so that a test can tell
 * a file from its directory. With QVX_DISK_CALLS_NO_LINKS set, link is refused (EPERM) as on a
 * file system without hard links. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(const char* call, const char* first, const char* second) {
    const char* log = getenv("QVX_DISK_CALLS");
    if (!log) return;
    char line[3 * PATH_MAX + 32];
    const int length = second ? snprintf(line, sizeof line, "%s %s %s\n", call, first, second)
                              : snprintf(line, sizeof line, "%s %s\n", call, first);
    if (length <= 0 || (size_t)length >= sizeof line) return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, line, (size_t)length) != length) { /* a short record shows in the test */
    }
    close(fd);
}

static void pathOfDescriptor(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static void absolutePath(const char* path, char* out, size_t size) {
    char cwd[PATH_MAX];
    if (path[0] == '/' || !getcwd(cwd, sizeof cwd)) {
        snprintf(out, size, "%s", path);
    } else {
        snprintf(out, size, "%s/%s", cwd, path);
    }
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

int fsync(int fd) {
    char path[PATH_MAX];
    pathOfDescriptor(fd, path, sizeof path);
    record("fsync", path, NULL);
    return ((int (*)(int))next("fsync"))(fd);
}

int fdatasync(int fd) {
    char path[PATH_MAX];
    pathOfDescriptor(fd, path, sizeof path);
    record("fdatasync", path, NULL);
    return ((int (*)(int))next("fdatasync"))(fd);
}

int rename(const char* from, const char* to) {
    char a[PATH_MAX + 8], b[PATH_MAX + 8];
    absolutePath(from, a, sizeof a);
    absolutePath(to, b, sizeof b);
    record("rename", a, b);
    return ((int (*)(const char*, const char*))next("rename"))(from, to);
}

int link(const char* from, const char* to) {
    char a[PATH_MAX + 8], b[PATH_MAX + 8];
    absolutePath(from, a, sizeof a);
    absolutePath(to, b, sizeof b);
    record("link", a, b);
    if (getenv("QVX_DISK_CALLS_NO_LINKS")) {
        errno = EPERM;
        return -1;
    }
    return ((int (*)(const char*, const char*))next("link"))(from, to);
}
