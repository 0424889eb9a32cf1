/*
 * Runs a system tool with posix_spawnp, its standard input and standard error on the null device
 * and its standard output on a pipe or the null device, then waits for it. captureProgramOutput
 * makes a close-on-exec pipe, hands its write end to spawn, closes its own copy, reads to end of
 * file and only then reaps the child through waitFor. FileActions and Fd release the spawn actions
 * and descriptors on every way out, a throw from spawn included.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/program_output.h"

// Passed to posix_spawnp so the tool inherits this process's environment.
extern char** environ;

namespace qvx {
namespace {

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// EINTR restarts waitpid. A normal exit gives its code; a kill gives 128 plus the signal, so
// SIGKILL (9) gives 137.
int waitFor(pid_t pid) {
    int status = 0;
    // The program is always waited for to the end, Ctrl+C or not: a service half stopped or
    // started must not be left behind by an interrupted wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Starts the program with standard output on `stdoutFd` (or the null device when negative).
pid_t spawn(const std::vector<std::string>& args, int stdoutFd) {
    if (args.empty()) throw std::invalid_argument("spawn: no program given");
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers point into the strings of args, which outlive the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
    const int rc = ::posix_spawnp(&pid, args[0].c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) throw std::runtime_error("Programm '" + args[0] + "' konnte nicht gestartet werden: " + std::strerror(rc));
    return pid;
}

}  // namespace

ProgramOutput captureProgramOutput(const std::vector<std::string>& args) {
    int fds[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the copy that dup2 places on its standard
    // output does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const pid_t pid = spawn(args, writeEnd.get());
    writeEnd.reset();  // the end of output is seen once the program's copy closes too
    std::string output;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Waiting only after the pipe is drained keeps a tool with more output than the pipe holds
    // from blocking on a full pipe.
    return ProgramOutput{waitFor(pid), std::move(output)};
}

// A negative descriptor makes spawn put standard output on the null device.
int runProgramQuietly(const std::vector<std::string>& args) { return waitFor(spawn(args, -1)); }

}  // namespace qvx
#endif
